// The texts that Claude writes and the host reads: log lines, transcripts, page addresses and menu titles.

#include "VELK_Zarn_Host/clients/claude/service/catalogs.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/transcript_reader.hpp"
#include "VELK_Zarn_Host/clients/claude/status/main_log.hpp"
#include "VELK_Zarn_Host/clients/claude/window/page_url.hpp"
#include "base/bytes.hpp"
#include "base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk;
    const std::string_view bytes = asText({data, size});
    claude::parseMainLogLine(bytes);
    claude::parseLatestTurn(bytes);

    const std::string shown = text::sanitized(bytes);
    claude::sessionIDFromURL("https://claude.ai/" + shown);
    claude::modelIDFromTitle(shown);
    return 0;
}
