#pragma once

#include "base/utility.hpp"
#include "platform/app_info.hpp"
#include "platform/paths.hpp"

namespace velk {

/// One host on this machine, and all that its identifier gives it: the product folder, the settings file,
/// the keychain service and the launch socket. Hosts of different identifiers run side by side, each in a
/// folder of its own; the lock on that folder keeps a second host from running on it. Whatever a host leaves
/// behind (the child groups, the diagnostics journal, the hook script, the approvals) is in that folder.
class HostInstance : Pinned {
public:
    /// The product folder is the identifier's folder in `dataFolder`, whatever `paths.product` held. Nothing
    /// is read or written.
    HostInstance(AppInfo info, Paths paths, const Path& dataFolder);
    /// Of the user's own folders. Throws when no private temporary folder can be had.
    static HostInstance ofUser(AppInfo info);

    const AppInfo& info() const { return info_; }
    /// With the product folder.
    const Paths& paths() const { return paths_; }
    const std::string& identifier() const { return identifier_; }

    Path settingsFile() const;
    std::string keychainService() const;
    /// Where the groups of the programs that end with the host are listed while they run.
    Path childGroupsRecord() const { return paths_.product / "Child Process Groups"; }
    /// Beside the lock: a launch that finds it held finds this too, whatever its temporary folders.
    /// Connecting is the whole message. Throws `Error` when there is no such place.
    Path launchSocket() const;

    /// Takes the single-instance lock on the product folder, making the folder if need be, and holds it for
    /// the life of this object. False when another process holds it, and when there is no identifier to name
    /// the folder by. Throws `FileError` for any other failure.
    bool lock();
    bool isLocked() const { return static_cast<bool>(lock_); }

private:
    AppInfo info_;
    std::string identifier_;
    Paths paths_;
    FileDescriptor lock_;
};

} // namespace velk
