#include "VELK_Zarn_Host/ui/window_dialogs.hpp"

#include "VELK_Zarn_Host/ui/theme.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velk {
namespace {

/// Lets the user go through every folder, but choose only a bundle: any other folder opens instead.
class BundleDialog final : public QFileDialog {
public:
    BundleDialog(QWidget* parent, const QString& title, const QString& extension)
        : QFileDialog(parent, title, QDir::homePath()), extension_(extension) {
        // The system's own panel would not ask this class.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        setNameFilter(QString("Client bundles (*%1)").arg(extension));
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !chosen.front().endsWith(extension_) && QFileInfo(chosen.front()).isDir())
            return setDirectory(chosen.front());
        QFileDialog::accept();
    }

private:
    QString extension_;
};

} // namespace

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

void WindowDialogs::chooseFolder(const std::string& title, const std::string& extension, PathHandler chosen) {
    fileDialog(new BundleDialog(&window_, qt(title), qt(extension)), std::move(chosen))->open();
}

void WindowDialogs::chooseFileToSave(const std::string& title, const Path& suggestion, PathHandler chosen) {
    QFileDialog* dialog =
        fileDialog(new QFileDialog(&window_, qt(title), QDir::homePath()), std::move(chosen));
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

QFileDialog* WindowDialogs::fileDialog(QFileDialog* dialog, PathHandler chosen) const {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected,
                     [chosen = std::move(chosen)](const QString& file) { chosen(file.toStdString()); });
    return dialog;
}

} // namespace velk
