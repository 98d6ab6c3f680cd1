// Whether this build runs under AddressSanitizer: GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature. Tests skip under it where it leaves them no room: an address-space
// limit (the sanitizer reserves terabytes of address space as the process starts) or a session
// of ten million records.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KORVANE_ADDRESS_SANITIZER
#define KORVANE_ADDRESS_SANITIZER 0
#endif
