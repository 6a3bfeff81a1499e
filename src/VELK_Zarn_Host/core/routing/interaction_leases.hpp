#pragma once

#include "base/utility.hpp"
#include "domain/mac/mac_result.hpp"

#include <map>
#include <set>

namespace velk {

/// Which controller holds each thing that can follow only one of them. A lease has no time limit.
class ControllerInteractionLeaseManager : Pinned {
public:
    using Resource = ControllerInteractionResource;

    struct Owner {
        std::string id;
        /// What the controllers that it blocks are told.
        std::string name;
    };

    /// Absent when the lease is granted, else the controller that holds it.
    std::optional<Owner> acquire(Resource resource, Owner owner) {
        if (const Owner* current = holder(resource); current && current->id != owner.id)
            return *current;
        owners_[resource] = std::move(owner);
        return std::nullopt;
    }

    void release(Resource resource, std::string_view ownerID) {
        if (isOwner(resource, ownerID))
            owners_.erase(resource);
    }

    std::set<Resource> releaseAll(std::string_view ownerID) {
        std::set<Resource> released;
        std::erase_if(owners_, [&](const auto& lease) {
            return lease.second.id == ownerID && released.insert(lease.first).second;
        });
        return released;
    }

    /// Null when the resource is free.
    const Owner* holder(Resource resource) const { return lookUp(owners_, resource); }
    bool isOwner(Resource resource, std::string_view ownerID) const {
        return holder(resource) && holder(resource)->id == ownerID;
    }

private:
    std::map<Resource, Owner> owners_;
};

} // namespace velk
