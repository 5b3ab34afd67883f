/*
 * Decodes whole audio files on detached threads and hands each outcome back over a channel. A
 * start function moves its arguments into a new thread, whose body is the matching thread
 * function. The bodies all decode through decode_on_worker, which turns an exception into a failed
 * Result, so a reply is still sent. The box service loops over a request queue, while the other
 * two end after one file.
 */
#include "engine/decode_service.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "util/thread.h"

namespace vyr::engine {

namespace {


// Cuts after the last separator of either kind: "C:\music\a.wav" gives "a.wav", and a path ending
// in a separator gives an empty string.
std::string file_name_text(const std::filesystem::path& path) {
    const std::string s = path.string();
    const size_t cut = s.find_last_of("/\\");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

}  // namespace

Result<DecodedAudio> decode_on_worker(const DecodeFn& decode, const std::filesystem::path& path) {
    try {
        // Calling an empty std::function throws std::bad_function_call, hence the test before the
        // call.
        return decode ? decode(path) : decode_audio_file(path);
    } catch (...) {
        // The exception_ptr keeps the exception alive, so it can be both reported and put into the
        // error text.
        const std::exception_ptr error = std::current_exception();
        report_thread_exception(error);
        return make_error(fmt::format("Can't decode {}: {}", file_name_text(path), exception_reason(error)));
    }
}

void box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies, const DecodeFn& decode) {
    // recv() keeps handing out what was queued after the last sender left,
    // so every request made is answered before the thread ends.
    while (auto path = requests.recv()) {
        auto outcome = decode_on_worker(decode, *path);
        // The path is moved only now, after the decode has read it. A failed send ends the loop
        // and leaves requests still queued undecoded.
        if (!replies.send(BoxDecodeResult{std::move(*path), std::move(outcome)})) return;
    }
}

void start_box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies, DecodeFn decode) {
    // The thread's body must be copyable; the receiving end is not.
    auto rx = std::make_shared<Receiver<std::string>>(std::move(requests));
    // mutable lets the body move its captures out, so it can run only once.
    spawn_detached("box decode", [rx, replies = std::move(replies), decode = std::move(decode)]() mutable {
        box_decode_service(std::move(*rx), std::move(replies), decode);
    });
}

void production_decode_thread(Sender<ProductionDecodeReply> reply, std::filesystem::path path,
                              const DecodeFn& decode) {
    auto outcome = decode_on_worker(decode, path);
    if (outcome) {
        reply.send(ProductionDecoded{std::move(path), std::move(outcome).value()});
    } else {
        // The two Result types differ, so the error text is wrapped anew; the path does not travel
        // with it.
        reply.send(make_error(outcome.error()));
    }
}

void start_production_decode(Sender<ProductionDecodeReply> reply, std::filesystem::path path, DecodeFn decode) {
    spawn_detached("production decode",
                   [reply = std::move(reply), path = std::move(path), decode = std::move(decode)]() mutable {
                       production_decode_thread(std::move(reply), std::move(path), decode);
                   });
}

void voicetrack_decode_thread(Sender<LaneDecodeResult> reply, std::filesystem::path path, VoiceLane lane,
                              size_t playlist_index, const DecodeFn& decode) {
    auto outcome = decode_on_worker(decode, path);
    reply.send(LaneDecodeResult{lane, playlist_index, std::move(outcome)});
}

void start_voicetrack_decode(Sender<LaneDecodeResult> reply, std::filesystem::path path, VoiceLane lane,
                             size_t playlist_index, DecodeFn decode) {
    // Everything is captured by value or moved in, because the detached thread can outlive this
    // call.
    spawn_detached("voice track decode", [reply = std::move(reply), path = std::move(path), lane, playlist_index,
                                          decode = std::move(decode)]() mutable {
        voicetrack_decode_thread(std::move(reply), std::move(path), lane, playlist_index, decode);
    });
}

}  // namespace vyr::engine
