#pragma once
// The permission actions and the built-in answer for a role and action without a stored row.

#include <string>
#include <vector>

namespace kalmo::middleware {

// The 38 actions, in the order rows are created and pages list them.
const std::vector<std::string>& SveAkcije();

// The default matrix: "superadmin" may do anything, even an action not in the list; "admin"
// every listed action; "radnik" the 13 everyday ones; any other role nothing.
bool ImaDozvolu(const std::string& uloga, const std::string& akcija);

}  // namespace kalmo::middleware
