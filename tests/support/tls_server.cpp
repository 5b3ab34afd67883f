/*
 * Builds a certificate authority and a leaf certificate in memory, then serves HTTPS on a loopback
 * port. The constructor prepares the TLS context and the listening socket before it starts the
 * accept thread, which gives each connection a thread of its own. That thread reads one request,
 * records its target, asks the handler for a reply, waits out the delay and writes the answer.
 * `lock_` guards the targets and the thread list and pairs with `wake_`, while `stop_` tells the
 * loops to finish so that the destructor can join them.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace vyr::test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS server: ") + what);
}

void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy at the end of the list, so our own extension is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `signer` (self-signed when `issuer` is
// null).
X509* make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const std::string& cn, bool ca,
                const std::string& san, long serial) {
    X509* x = X509_new();
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from an hour ago until a day ahead, so the certificate is already in force when the
    // client checks it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells the extension code which certificates to take key identifiers from; a
    // self-signed one is its own issuer.
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // "hash" is computed from the public key, so the key must be set before this.
    add_extension(x, &ctx, NID_subject_key_identifier, "hash");
    if (ca) {
        add_extension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copied from the issuer's subject key identifier, so the authority has to be made, with
        // that extension, before the leaf.
        add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always");
        add_extension(x, &ctx, NID_basic_constraints, "CA:FALSE");
        add_extension(x, &ctx, NID_ext_key_usage, "serverAuth");
        add_extension(x, &ctx, NID_subject_alt_name, san.c_str());
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    check(X509_sign(x, signer, EVP_sha256()) > 0, "sign");
    return x;
}

std::string reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

TlsTestServer::TlsTestServer(Handler handler, std::string trusted_name) : handler_(std::move(handler)) {
    // A client that gives up writes into a closed socket: that must not
    // end the test process.
    ::signal(SIGPIPE, SIG_IGN);

    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
    check(ca_key && leaf_key, "key");
    X509* ca = make_cert(ca_key, ca_key, nullptr, "VYR test authority", true, "", 1);
    // The leaf carries its own key but is signed with the authority's, so a client that has only
    // the authority's PEM file can verify it.
    X509* leaf = make_cert(leaf_key, ca_key, ca, trusted_name, false, "IP:127.0.0.1,DNS:" + trusted_name, 2);

    ca_file_ = (dir_ / "ca.pem").string();
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    check(f != nullptr, "ca file");
    PEM_write_X509(f, ca);
    std::fclose(f);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "context");
    check(SSL_CTX_use_certificate(ctx, leaf) == 1, "certificate");
    check(SSL_CTX_use_PrivateKey(ctx, leaf_key) == 1, "private key");
    ctx_ = ctx;
    // The context holds its own references to the leaf and its key, so ours can go.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leaf_key);
    EVP_PKEY_free(ca_key);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listen_fd_ >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, so servers in parallel tests don't collide;
    // getsockname then tells which.
    addr.sin_port = 0;
    check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(listen_fd_, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
    {
        // Under the lock, so a reply about to wait out its delay sees it
        // rather than sleeping through the only wake-up.
        std::lock_guard hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // The accept thread goes first: after it ends, nothing adds to `connections_`.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard hold(lock_);
        // The threads are taken out under the lock but joined without it, since a connection needs
        // `lock_` to record its target or wait out its delay, and joining while holding it could
        // deadlock.
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<std::string> TlsTestServer::targets() const {
    std::lock_guard hold(lock_);
    return targets_;
}

void TlsTestServer::accept_loop() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms timeout brings the loop back to look at `stop_` even when no client connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard hold(lock_);
        // Finished threads stay in the list until the destructor joins them.
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void TlsTestServer::serve(int fd) {
    // Five seconds for each blocking receive or send, so a silent client can't hold up the
    // destructor's join for good.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        // Reads up to the blank line that ends the headers; a request without one stops growing
        // once it reaches 64 KiB.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        const size_t sp1 = request.find(' ');
        // The target lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
        // giving the 2 characters from 4. Without a second space no reply is sent.
        const size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
        if (sp2 != std::string::npos) {
            const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
            {
                std::lock_guard hold(lock_);
                targets_.push_back(target);
            }
            // Called without the lock, so connections open at the same time may run the handler
            // concurrently.
            const Reply reply = handler_(target);
            if (reply.delay.count() > 0) {
                std::unique_lock hold(lock_);
                // Waiting releases the lock, so other connections go on; setting `stop_` cuts the
                // delay short.
                wake_.wait_for(hold, reply.delay, [this] { return stop_.load(); });
            }
            const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) +
                                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            const std::string whole = head + reply.body;
            size_t at = 0;
            while (at < whole.size() && !stop_) {
                // Pieces of at most 64 KiB let `stop_` be seen between writes: 150,000 bytes go
                // out as 65,536, 65,536 and 18,928.
                const int n = SSL_write(ssl, whole.data() + at, int(std::min<size_t>(whole.size() - at, 1 << 16)));
                if (n <= 0) break;
                at += size_t(n);
            }
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace vyr::test
