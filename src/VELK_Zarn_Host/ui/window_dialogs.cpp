#include "VELK_Zarn_Host/ui/window_dialogs.hpp"

#include "VELK_Zarn_Host/ui/theme.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velk {

void WindowDialogs::confirm(const std::string& title, const std::string& message, form::Button action) {
    QMessageBox* box = messageBox(title, message);
    const bool isDestructive = action.role == form::Button::Role::destructive;
    const QPushButton* goAhead = box->addButton(
        qtTitle(action.title), isDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    QObject::connect(goAhead, &QPushButton::clicked, std::move(action.press));
    box->open();
}

void WindowDialogs::alert(const std::string& title, const std::string& message) {
    messageBox(title, message)->open();
}

void WindowDialogs::chooseFolder(const std::string& title, PathHandler chosen) {
    QFileDialog* dialog = fileDialog(title, std::move(chosen));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
}

void WindowDialogs::chooseFileToSave(const std::string& title, const Path& suggestion, PathHandler chosen) {
    QFileDialog* dialog = fileDialog(title, std::move(chosen));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(qt(suggestion.native()));
    dialog->open();
}

QMessageBox* WindowDialogs::messageBox(const std::string& title, const std::string& message) const {
    auto* box =
        new QMessageBox(QMessageBox::Warning, window_.windowTitle(), {}, QMessageBox::NoButton, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The informative text would not heed the format.
    box->setTextFormat(Qt::PlainText);
    box->setText(qt(message.empty() ? title : title + "\n\n" + message));
    return box;
}

QFileDialog* WindowDialogs::fileDialog(const std::string& title, PathHandler chosen) const {
    auto* dialog = new QFileDialog(&window_, qt(title), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected,
                     [chosen = std::move(chosen)](const QString& file) { chosen(file.toStdString()); });
    return dialog;
}

} // namespace velk
