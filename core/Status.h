// Windows status numbers by their Windows names: what the program's calls return and its messages explain.
#pragma once

#include <cstdint>

namespace core {

using Status = std::uint32_t; // a Win32 error number

inline constexpr Status kSuccess = 0;
inline constexpr Status kErrorInvalidFunction = 1;
inline constexpr Status kErrorFileNotFound = 2;
inline constexpr Status kErrorPathNotFound = 3;
inline constexpr Status kErrorAccessDenied = 5;
inline constexpr Status kErrorInvalidHandle = 6;
inline constexpr Status kErrorOutOfMemory = 14;
inline constexpr Status kErrorBadLength = 24;
inline constexpr Status kErrorBadNetpath = 53; // the simulated machine has no network
inline constexpr Status kErrorFileExists = 80;
inline constexpr Status kErrorInvalidParameter = 87;
inline constexpr Status kErrorDiskFull = 112;
inline constexpr Status kErrorInvalidName = 123;
inline constexpr Status kErrorFilenameTooLong = 206; // a name longer than 255 characters
inline constexpr Status kErrorBadPathname = 161;
inline constexpr Status kErrorAlreadyExists = 183;
inline constexpr Status kErrorMoreData = 234;
inline constexpr Status kErrorNoSystemResources = 1450;
inline constexpr Status kErrorWmiGuidNotFound = 4200;
inline constexpr Status kErrorWmiInstanceNotFound = 4201;
inline constexpr Status kErrorWmiAlreadyDisabled = 4212;

} // namespace core
