#pragma once

// Whether this executable is built with AddressSanitizer, which reserves its
// shadow memory beyond any data limit: the tests that set one skip under it.

#if defined(__SANITIZE_ADDRESS__)
#define TARN_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TARN_UNDER_ADDRESS_SANITIZER
#define TARN_UNDER_ADDRESS_SANITIZER 0
#endif

inline constexpr bool underAddressSanitizer = TARN_UNDER_ADDRESS_SANITIZER != 0;

// The reason the tests give when they skip.
inline constexpr const char* dataLimitUnderAddressSanitizer =
    "AddressSanitizer reserves its shadow memory beyond any data limit";
