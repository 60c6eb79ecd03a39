// What the user does in a modal dialog, as actions to queue in the recording backend's modalActions. Each
// expects the toolkit to accept the action.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "toolkit/Toolkit.h"

namespace fake {

using Action = std::function<void(tk::CDialog&)>;

inline Action Click(int id) {
    return [id](tk::CDialog& d) { EXPECT_EQ(d.UserClick(id), "") << "click " << id; };
}
inline Action Type(int id, std::string text) {
    return [id, text](tk::CDialog& d) { EXPECT_EQ(d.UserType(id, text), "") << "type " << id; };
}
inline Action Select(int id, std::string entry) {
    return [id, entry](tk::CDialog& d) { EXPECT_EQ(d.UserSelect(id, entry), "") << "select " << id; };
}

} // namespace fake
