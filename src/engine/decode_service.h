// Decode services: threads that decode whole files for the Button Box, the
// production editor and the voice-track view, so that no decoding runs on
// the user-interface thread. Each sends its outcome on a channel whose
// receiving end the requesting view holds, and touches nothing else.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/decoder.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::engine {

// --- Decoding on a worker -------------------------------------------------

// What a worker decodes with; empty means decode_audio_file (tests put in
// their own).
using DecodeFn = std::function<Result<DecodedAudio>(const std::filesystem::path&)>;

// Any worker thread. Decodes `path` with `decode`; an exception (say
// std::bad_alloc on a very long file) is reported to the crash log and
// becomes the failed decode "Can't decode {}: {}", so it costs that one
// file, not the worker or the program, and whoever waits for the file is
// told.
Result<DecodedAudio> decode_on_worker(const DecodeFn& decode, const std::filesystem::path& path);

// --- Button Box ---------------------------------------------------------

// One reply of the box service: the request's path exactly as received,
// and what decode_audio_file gave.
struct BoxDecodeResult {
    std::string path;
    Result<DecodedAudio> outcome;
};

// Thread body. Serves requests one at a time in arrival order until every
// request sender is gone (requests already queued are still served), or
// until the reply receiver is gone. No de-duplication, no cancellation.
void box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies,
                        const DecodeFn& decode = {});

// Starts box_decode_service on a detached guarded thread of its own.
void start_box_decode_service(Receiver<std::string> requests, Sender<BoxDecodeResult> replies,
                              DecodeFn decode = {});

// --- Production editor --------------------------------------------------

struct ProductionDecoded {
    std::filesystem::path path;
    DecodedAudio audio;
};
// Success: the file and its sound; failure: the decoder's error text alone.
using ProductionDecodeReply = Result<ProductionDecoded>;

// Thread body: decodes one file and sends exactly one reply; a reply whose
// receiver is gone is dropped.
void production_decode_thread(Sender<ProductionDecodeReply> reply, std::filesystem::path path,
                              const DecodeFn& decode = {});

// Starts production_decode_thread on a detached guarded thread of its own.
void start_production_decode(Sender<ProductionDecodeReply> reply, std::filesystem::path path,
                             DecodeFn decode = {});

// --- Voice tracks -------------------------------------------------------

// The voice-track view's two music lanes: the outgoing item and the next.
enum class VoiceLane { Out, Next };

// One reply per lane load. Lane and playlist index travel with failures
// too, so a failed load is tied to its request.
struct LaneDecodeResult {
    VoiceLane lane = VoiceLane::Out;
    size_t playlist_index = 0;
    Result<DecodedAudio> outcome;
};

// Thread body: decodes one file and sends exactly one reply; a reply whose
// receiver is gone is dropped.
void voicetrack_decode_thread(Sender<LaneDecodeResult> reply, std::filesystem::path path,
                              VoiceLane lane, size_t playlist_index, const DecodeFn& decode = {});

// Starts voicetrack_decode_thread on a detached guarded thread of its own.
void start_voicetrack_decode(Sender<LaneDecodeResult> reply, std::filesystem::path path,
                             VoiceLane lane, size_t playlist_index, DecodeFn decode = {});

}  // namespace vyr::engine
