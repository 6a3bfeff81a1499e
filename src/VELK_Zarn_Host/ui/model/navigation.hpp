#pragma once

#include "base/observable.hpp"
#include "domain/client/client_id.hpp"

namespace velk {

/// A destination of the settings window.
struct HostSection {
    enum class Kind {
        overview,
        controller,
        remote,
        permissions,
        dictation,
        client,
        customClient,
        allClients,
        addClient,
        diagnostics
    };

    Kind kind = Kind::overview;
    /// Only for `client` and `customClient`.
    ClientID client;

    friend bool operator==(const HostSection&, const HostSection&) = default;
};

/// The destinations visited, with back and forward.
class Navigation : Pinned {
public:
    explicit Navigation(ChangeNotifier& changes) : index_(changes) {}

    const HostSection& currentSection() const { return history_[*index_]; }
    bool canGoBack() const { return *index_ > 0; }
    bool canGoForward() const { return *index_ + 1 < history_.size(); }

    void navigate(HostSection section) {
        if (section == currentSection())
            return;
        history_.resize(++index_.edit());
        history_.push_back(std::move(section));
    }
    void goBack() {
        if (canGoBack())
            --index_.edit();
    }
    void goForward() {
        if (canGoForward())
            ++index_.edit();
    }
    /// As in a window that opens for the first time.
    void restart() {
        history_ = {HostSection{}};
        index_ = 0;
    }

private:
    std::vector<HostSection> history_{HostSection{}};
    Observable<std::size_t> index_;
};

} // namespace velk
