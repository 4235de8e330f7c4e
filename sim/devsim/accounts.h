// The device's account rules. Each request field is given as it arrived
// (absent, or its payload bytes); the result is a device_result value.
#pragma once

#include <optional>
#include <string>

#include "device_state.h"

namespace devsim {

using field = std::optional<std::string>;

// 0 and the session logged in, or result_refused.
int account_login(device_state& st, session& s, const field& user, const field& password);
// Adds name with password and attributes 1 and 2 (each a one-byte field).
int account_add(device_state& st, const field& name, const field& password, const field& attr1,
                const field& attr2);
// Changes the named account. password and second_password both set the
// password (the second one wins when both come); an empty second password
// leaves it as it is. Nothing changes unless every given field is good.
int account_modify(device_state& st, const field& name, const field& password,
                   const field& second_password, const field& attr1, const field& attr2);
int account_remove(device_state& st, const field& name);

} // namespace devsim
