// The one owner of a COM interface pointer: releases it when it goes; can be moved, never copied.
#pragma once

#include <utility>

#include "platform/Platform.h"

namespace platform {

class ComObjectRef {
public:
    ComObjectRef() = default;
    ComObjectRef(const ComObjectRef&) = delete;
    ComObjectRef& operator=(const ComObjectRef&) = delete;
    ComObjectRef(ComObjectRef&& other) noexcept : object_(std::exchange(other.object_, 0)) {}
    ComObjectRef& operator=(ComObjectRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, 0);
        }
        return *this;
    }
    ~ComObjectRef() { Reset(); }

    ComObject Get() const { return object_; }
    // Where a call that hands out an interface pointer puts it; whatever was held is released first.
    ComObject* Out() {
        Reset();
        return &object_;
    }
    void Reset() noexcept {
        if (object_ != 0)
            Release(std::exchange(object_, 0));
    }

private:
    ComObject object_ = 0;
};

} // namespace platform
