#include "engine/decode_service.h"

#include <thread>
#include <utility>

namespace vyr::engine {

void box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies) {
    // recv() keeps handing out what was queued after the last sender left,
    // so every request made is answered before the thread ends.
    while (auto path = requests.recv()) {
        auto outcome = decode_audio_file(*path);
        if (!replies.send(BoxDecodeResult{std::move(*path), std::move(outcome)})) return;
    }
}

void start_box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies) {
    std::thread(box_decode_service, std::move(requests), std::move(replies)).detach();
}

void production_decode_thread(Sender<ProductionDecodeReply> reply, std::filesystem::path path) {
    auto outcome = decode_audio_file(path);
    if (outcome) {
        reply.send(ProductionDecoded{std::move(path), std::move(outcome).value()});
    } else {
        reply.send(make_error(outcome.error()));
    }
}

void start_production_decode(Sender<ProductionDecodeReply> reply, std::filesystem::path path) {
    std::thread(production_decode_thread, std::move(reply), std::move(path)).detach();
}

void voicetrack_decode_thread(Sender<LaneDecodeResult> reply, std::filesystem::path path, VoiceLane lane,
                              size_t playlist_index) {
    auto outcome = decode_audio_file(path);
    reply.send(LaneDecodeResult{lane, playlist_index, std::move(outcome)});
}

void start_voicetrack_decode(Sender<LaneDecodeResult> reply, std::filesystem::path path, VoiceLane lane,
                             size_t playlist_index) {
    std::thread(voicetrack_decode_thread, std::move(reply), std::move(path), lane, playlist_index).detach();
}

}  // namespace vyr::engine
