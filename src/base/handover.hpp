#pragma once

// ThreadSanitizer sees only the locks of instrumented code. Where our work passes to another thread through
// Qt, GLib or D-Bus, whose locks it cannot see, these tell it of the order that the library keeps. They name
// the object handed over; outside ThreadSanitizer builds they are nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELK_THREAD_SANITIZER 1
#endif
#endif

#ifdef VELK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace velk::handover {

/// All that this thread has done so far happens before a later `receive` of the same object.
inline void send([[maybe_unused]] const void* object) {
#ifdef VELK_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void receive([[maybe_unused]] const void* object) {
#ifdef VELK_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(object));
#endif
}

} // namespace velk::handover
