#pragma once

#include "VELK_Zarn_Host/ui/model/settings_model.hpp"

#include <QListWidget>

namespace velk {

class Sidebar final : public QListWidget {
public:
    explicit Sidebar(Navigation& navigation);

    void present(const std::vector<SidebarEntry>& entries);

private:
    bool event(QEvent* event) override;

    Navigation& navigation_;
    std::vector<SidebarEntry> entries_;
    bool isPresenting_ = false;
};

} // namespace velk
