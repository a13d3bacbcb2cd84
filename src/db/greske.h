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

// An article cannot be deleted while a purchase or sales item, a repair part or a stock
// journal row refers to it. Callers archive it instead.
class ErrArtikalUUpotrebi : public VrstaGreske<ErrArtikalUUpotrebi> {
 public:
  ErrArtikalUUpotrebi() : VrstaGreske("kalmo: artikal je u upotrebi") {}
  using VrstaGreske::VrstaGreske;
};

}  // namespace kalmo::db
