#pragma once

#include "VELK_Zarn_Host/ui/model/form.hpp"
#include "base/files.hpp"
#include "base/utility.hpp"

namespace velk {

/// What a page may ask the user. Each returns at once, and calls back only if the user goes ahead.
class Dialogs : Pinned {
public:
    using PathHandler = std::function<void(const Path&)>;

    virtual ~Dialogs() = default;

    /// Offers `action` and "Cancel".
    virtual void confirm(const std::string& title, const std::string& message, form::Button action) = 0;
    virtual void alert(const std::string& title, const std::string& message) = 0;
    /// Only a folder whose name ends in `extension` can be chosen: choosing another one opens it.
    virtual void chooseFolder(const std::string& title, const std::string& extension, PathHandler chosen) = 0;
    virtual void chooseFileToSave(const std::string& title, const Path& suggestion, PathHandler chosen) = 0;
};

} // namespace velk
