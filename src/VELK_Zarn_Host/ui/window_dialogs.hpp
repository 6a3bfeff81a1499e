#pragma once

#include "VELK_Zarn_Host/ui/model/dialogs.hpp"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace velk {

/// Modal to one window, and without a loop of their own: controllers are served while one is open.
class WindowDialogs final : public Dialogs {
public:
    explicit WindowDialogs(QWidget& window) : window_(window) {}

    void confirm(const std::string& title, const std::string& message, form::Button action) override;
    void alert(const std::string& title, const std::string& message) override;
    void chooseFolder(const std::string& title, const std::string& extension, PathHandler chosen) override;
    void chooseFileToSave(const std::string& title, const Path& suggestion, PathHandler chosen) override;

private:
    QMessageBox* messageBox(const std::string& title, const std::string& message) const;
    QFileDialog* fileDialog(QFileDialog* dialog, PathHandler chosen) const;

    QWidget& window_;
};

} // namespace velk
