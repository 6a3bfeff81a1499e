#pragma once

#include "platform/accessibility.hpp"
#include "platform/linux/desktop/atspi_query.hpp"

namespace velk {

/// An AT-SPI object behind the Mac's attribute names. It never changes, so any thread may use it.
class AtspiElement final : public AccessibleObject {
public:
    /// Without an object it stands for the application, which is looked for when first needed.
    explicit AtspiElement(std::shared_ptr<AtspiApplication> application,
                          std::optional<BusObject> object = std::nullopt);

    const std::shared_ptr<AtspiApplication>& application() const { return application_; }
    /// Absent for the application.
    const std::optional<BusObject>& busObject() const { return object_; }

    const std::string& identity() const override { return identity_; }
    std::vector<std::optional<AccessibilityValue>> read(std::span<const std::string> names) override;
    bool write(std::string_view name, const AccessibilityValue& value) override;
    std::optional<bool> isSettable(std::string_view name) override;
    std::optional<std::vector<std::string>> actionNames() override;
    bool perform(std::string_view action, const std::stop_token& stop) override;
    std::optional<std::size_t> childCount() override;
    std::optional<AccessibilityElements> firstChildren(std::size_t count) override;

private:
    AtspiQuery query() const;
    std::optional<AccessibilityValue> value(AtspiQuery& query, std::string_view name) const;
    std::optional<AccessibilityValue> applicationValue(AtspiQuery& query, std::string_view name) const;
    std::optional<AccessibilityElement> element(const std::optional<BusObject>& object) const;
    std::optional<AccessibilityElements> elements(const std::optional<std::vector<BusObject>>& objects) const;

    std::shared_ptr<AtspiApplication> application_;
    std::optional<BusObject> object_;
    std::string identity_;
};

} // namespace velk
