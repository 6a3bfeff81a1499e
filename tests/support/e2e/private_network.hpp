#pragma once

namespace velk::test {

/// Moves this process, and all that it starts from now on, into a network of its own with only a loopback
/// interface, so that a test may flood the host without touching anything else on the machine. Once per
/// process, before it starts a thread: without privilege, that takes a user namespace too. Throws `Error`.
void enterPrivateNetwork();

} // namespace velk::test
