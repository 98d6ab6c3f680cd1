// Whether this build runs under AddressSanitizer: GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature. Tests that set an address-space limit skip under it, since the
// sanitizer reserves terabytes of address space as the process starts.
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
