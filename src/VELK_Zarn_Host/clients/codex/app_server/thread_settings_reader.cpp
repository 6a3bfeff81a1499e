#include "VELK_Zarn_Host/clients/codex/app_server/thread_settings_reader.hpp"

#include "automation/read_only_storage.hpp"
#include "base/background.hpp"

namespace velk {
namespace {

Json readRow(const Path& database, const std::string& threadID) {
    try {
        const auto rows = ReadOnlyStorage::query(
            database, "SELECT model, reasoning_effort FROM threads WHERE id = ? LIMIT 1",
            Json::Array{threadID}, 1);
        return rows.empty() ? Json() : rows.front();
    } catch (const Error&) {
        return {};
    }
}

} // namespace

Task<std::optional<CodexStoredThreadSettings>>
CodexThreadSettingsReader::readSettings(std::string threadID) const {
    const Json row =
        co_await offMain([database = databaseURL, threadID] { return readRow(database, threadID); });
    const auto model = row["model"].string();
    const auto effort = row["reasoning_effort"].string();
    if (!model || !effort)
        co_return std::nullopt;
    co_return CodexStoredThreadSettings{*model, *effort};
}

} // namespace velk
