// Linked into every program of a ThreadSanitizer build, so that each one behaves alike however it is started.

// A report ends the program at once, so that a stand-in or a host that a test does not ask for its exit code
// fails the test too. A test that forks a host to kill it lets the copy start the threads a host has.
extern "C" const char* __tsan_default_options() {
    return "halt_on_error=1 second_deadlock_stack=1 die_after_fork=0";
}

// Only what lies wholly inside other libraries belongs here. Where our work crosses threads through one of
// them, base/handover.hpp tells ThreadSanitizer of the order instead.
extern "C" const char* __tsan_default_suppressions() {
    return R"(
# Uninstrumented libraries whose locks ThreadSanitizer cannot see (Qt's and GLib's mutexes are bare futexes),
# so that it takes the memory they hand between their own threads for races. This ignores only what they do
# through intercepted calls (allocation, copies, descriptors, locks), not our code that they call.
called_from_lib:libglib-2.0.so.0
called_from_lib:libgio-2.0.so.0
called_from_lib:libgobject-2.0.so.0
called_from_lib:libsecret-1.so.0
# libsecret's encryption, whose buffers pass between our worker and GLib's D-Bus thread.
called_from_lib:libgcrypt.so.20
called_from_lib:libQt6Core.so.6
called_from_lib:libQt6Gui.so.6
called_from_lib:libQt6Widgets.so.6
called_from_lib:libQt6DBus.so.6
called_from_lib:libQt6XcbQpa.so.6
called_from_lib:libQt6Network.so.6
# libdbus, under Qt's and Avahi's D-Bus clients, hands messages between threads by reference counts kept
# with atomics of its own.
called_from_lib:libdbus-1.so.3
# PulseAudio recycles its packets and tag structures through lock-free lists shared by every connection in the
# process, so one connection's thread fills a buffer that another's let go. Only reports with PulseAudio's own
# buffer work in them: ignoring the library's calls would hide its locks, and the order they give our callbacks.
race:pa_iochannel_read
race:pa_packet_
race:pa_tagstruct_
# Avahi's client over libdbus, which unlocks what libdbus locked.
called_from_lib:libavahi-client.so.3
# libxcb nests its request-length and extension locks both ways, inside itself, while it first asks the
# X server about extensions.
deadlock:libxcb.so.1
# A connection's extension lock, taken and given back inside libxcb's own calls, can read as still held when
# libxcb destroys it on closing a connection.
mutex:libxcb.so.1
)";
}
