#pragma once
// Errors of the data layer that callers recognise by type.

#include "model/greska.h"

namespace kalmo::db {

// A query that must return a row returned none.
class ErrNemaRedova : public VrstaGreske<ErrNemaRedova> {
 public:
  ErrNemaRedova() : VrstaGreske("nema redova u rezultatu") {}
  using VrstaGreske::VrstaGreske;
};

}  // namespace kalmo::db
