// Fuzzes the remote's plain-HTTP handling with arbitrary request bytes
// against a small served folder beside a secret: whatever the request,
// the reply is one of the four fixed kinds, and the secret outside the
// folder is never in a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include "remote/http_files.h"

using namespace vyr::remote;
namespace fs = std::filesystem;

namespace {

const fs::path& served_folder() {
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("vyr-fuzz-remote-" + std::to_string(::getpid()));
        fs::create_directories(root / "remote" / "sub");
        fs::create_directories(root / "secret");
        std::ofstream(root / "remote" / "index.html") << "index";
        std::ofstream(root / "remote" / "app.js") << "js";
        std::ofstream(root / "remote" / "sub" / "index.html") << "sub";
        std::ofstream(root / "secret" / "index.html") << "SECRET";
        std::ofstream(root / "secret.txt") << "SECRET";
        std::error_code ec;
        fs::create_directory_symlink(root / "secret", root / "remote" / "out", ec);
        fs::create_symlink(root / "secret.txt", root / "remote" / "s.txt", ec);
        return root / "remote";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = request_path(bytes);
    const HttpReply reply = answer_http_request(served_folder(), path);
    if (reply.body.find("SECRET") != std::string::npos) std::abort();
    if (reply.status != "200 OK" && reply.status != "400 Bad Request" && reply.status != "404 Not Found") std::abort();
    (void)origin_allowed(bytes.substr(0, size / 2), bytes.substr(size / 2));
    (void)content_type_for(path);
    return 0;
}
