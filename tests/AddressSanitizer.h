#pragma once

// Whether this executable is built with AddressSanitizer or ThreadSanitizer,
// which reserve their shadow memory beyond any data limit and allocate in
// their own way: the tests that set one skip under them.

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

#if defined(__SANITIZE_THREAD__)
#define TARN_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef TARN_UNDER_THREAD_SANITIZER
#define TARN_UNDER_THREAD_SANITIZER 0
#endif

inline constexpr bool underAddressSanitizer = TARN_UNDER_ADDRESS_SANITIZER != 0;
inline constexpr bool underThreadSanitizer = TARN_UNDER_THREAD_SANITIZER != 0;

// The reason the tests give when they skip.
inline constexpr const char* dataLimitUnderAddressSanitizer =
    "AddressSanitizer reserves its shadow memory beyond any data limit";
inline constexpr const char* dataLimitUnderThreadSanitizer =
    "ThreadSanitizer reserves its shadow memory beyond any data limit";
