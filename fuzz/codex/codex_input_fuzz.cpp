// What Codex writes and the host reads: App Server output, session logs and IPC frames with their patches.

#include "VELK_Zarn_Host/clients/codex/app_server/output_splitter.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/conversation_state.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/ipc_protocol.hpp"
#include "VELK_Zarn_Host/clients/codex/desktop/session_log.hpp"
#include "base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk;
    const std::string_view bytes = asText({data, size});
    CodexOutputSplitter().append(bytes, [](std::int64_t id) { return id % 2 == 0; });

    CodexSessionPhaseReader phases;
    CodexSessionTurnReader turns;
    Json conversation = Json::Object{{"requests", Json::Array{}}};
    // The input's lines are one message of patches.
    std::size_t work = chatgpt_ipc::patchWorkPerMessage;
    for (const std::string_view line : text::split(bytes, '\n')) {
        phases.consume(line);
        turns.consume(line);
        try {
            chatgpt_ipc::applyPatch(conversation, Json::parse(line), work);
            pendingUserInputInConversationState(conversation);
        } catch (const Error&) {
        }
    }

    try {
        for (const Json& message : ChatGPTIPCFrameDecoder().append(bytes))
            chatgpt_ipc::interpret(message);
    } catch (const ChatGPTIPCError&) {
    }
    return 0;
}
