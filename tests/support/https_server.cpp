/*
 * Runs an HTTPS server inside the test process, with a certificate signed by a throwaway
 * authority. TestAuthority makes a key and a self-signed certificate and writes the certificate to
 * a PEM file that a client can be told to trust. LocalHttpsServer signs its own certificate with
 * that key, then answers on a loopback port from a background thread. Tests set replies and read
 * the recorded requests while that thread runs, so both sides share the tables in Impl under one
 * mutex.
 */
#include "support/https_server.h"

// The HTTP library was built with these switches; its header must see the same ones.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace brisklane::testing_support {
namespace {

struct FreeKey {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct FreeCert {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;

// The context tells OpenSSL where derived values come from: "hash" is computed from the key of
// `cert`, while "keyid" copies the identifier of `issuer`. The issuer must therefore have its own
// identifier before it signs others, and `cert` must already hold its public key.
void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1)
        throw std::runtime_error("could not add a certificate extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// Returns a certificate without issuer, extensions or signature. The caller adds them in that
// order, because the signature covers everything else.
Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial)
{
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from a minute ago, so a small clock difference does no harm, until one hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

// Writes a canned answer into the library's response.
void write_reply(const CannedReply& reply, httplib::Response& response)
{
    response.status = reply.status;
    if (!reply.location.empty())
        response.set_header("Location", reply.location);
    response.set_content(reply.body, reply.content_type);
}

}  // namespace

struct TestAuthority::Keys {
    Key ca_key;
    Cert ca_cert;
};

TestAuthority::TestAuthority() : ca_file_(dir_.path() / "test-ca.pem"), keys_(std::make_unique<Keys>())
{
    keys_->ca_key.reset(EVP_EC_gen("P-256"));
    keys_->ca_cert = new_certificate(keys_->ca_key.get(), "Brisklane Test Authority", 1);
    X509* ca = keys_->ca_cert.get();
    // Issuer and subject are the same name, which makes this a self-signed root.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, so zero is the failure value.
    if (X509_sign(ca, keys_->ca_key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("could not sign the test authority");
    // Only the certificate goes to disk; the private key stays in memory for signing servers.
    FILE* out = std::fopen(ca_file_.c_str(), "w");
    if (out == nullptr || PEM_write_X509(out, ca) != 1)
        throw std::runtime_error("could not write " + ca_file_.string());
    std::fclose(out);
}

// Defined here, where Keys is a complete type, as the unique_ptr needs in order to delete it.
TestAuthority::~TestAuthority() = default;

// The mutex guards the two tables, the targets and the posts, which the server's threads and the
// test both use. The key, certificate, server pointer and port are set before the thread starts
// and not reassigned later, so they are read without it.
struct LocalHttpsServer::Impl {
    Key key;
    Cert cert;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;
    std::atomic<bool> ended{false};
    mutable std::mutex mutex;
    std::map<std::string, CannedReply> replies;
    std::vector<std::string> targets;
    std::map<std::string, PostHandler> post_handlers;
    std::vector<Posted> posts;
};

LocalHttpsServer::LocalHttpsServer(const TestAuthority& authority) : impl_(std::make_unique<Impl>())
{
    // The handlers and the thread keep a reference to this heap object, not to the local name, so
    // it stays valid after the constructor returns.
    Impl& impl = *impl_;
    impl.key.reset(EVP_EC_gen("P-256"));
    impl.cert = new_certificate(impl.key.get(), "127.0.0.1", 2);
    X509* ca = authority.keys().ca_cert.get();
    X509_set_issuer_name(impl.cert.get(), X509_get_subject_name(ca));
    // A client that connects to an IP address looks for it among the certificate's alternative
    // names, so the common name alone would not do.
    add_extension(impl.cert.get(), ca, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(impl.cert.get(), ca, NID_ext_key_usage, "serverAuth");
    add_extension(impl.cert.get(), ca, NID_authority_key_identifier, "keyid");
    if (X509_sign(impl.cert.get(), authority.keys().ca_key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("could not sign the server certificate");

    impl.server = std::make_unique<httplib::SSLServer>(impl.cert.get(), impl.key.get());
    impl.server->Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(impl.mutex);
        // Recorded before the lookup, so requests answered with 404 are listed too. The target
        // keeps the query and the lookup ignores it: "/a?x=1" is recorded whole and finds the
        // reply for "/a".
        impl.targets.push_back(request.target);
        const auto found = impl.replies.find(request.path);
        if (found == impl.replies.end()) {
            response.status = 404;
            return;
        }
        write_reply(found->second, response);
    });
    impl.server->Post(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        Posted posted{request.path, request.body, request.get_header_value("Content-Type"),
                      request.get_header_value("User-Agent")};
        // The handler is copied under the lock and called after its release. It may thus call
        // serve(), posts() or targets() itself without a deadlock, and a slow one does not hold up
        // other requests.
        PostHandler handler;
        {
            std::lock_guard lock(impl.mutex);
            impl.targets.push_back(request.target);
            impl.posts.push_back(posted);
            const auto found = impl.post_handlers.find(request.path);
            if (found != impl.post_handlers.end())
                handler = found->second;
        }
        if (!handler) {
            response.status = 404;
            return;
        }
        write_reply(handler(posted), response);
    });
    // Bound here and not in the thread, so origin() has the real port as soon as the constructor
    // returns.
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0)
        throw std::runtime_error("could not bind the test server");
    impl.thread = std::thread([&impl] {
        impl.server->listen_after_bind();
        // Set however the loop ends, so the destructor's wait also finishes when listening failed
        // at once.
        impl.ended = true;
    });
}

LocalHttpsServer::~LocalHttpsServer()
{
    // stop() before the loop started would be lost, and the loop would never end.
    while (!impl_->server->is_running() && !impl_->ended)
        std::this_thread::yield();
    impl_->server->stop();
    // The thread uses Impl until it ends, so it must be joined before the members are destroyed.
    impl_->thread.join();
}

// May be called while the server runs; a second reply for the same path replaces the first from
// the next request on.
void LocalHttpsServer::serve(const std::string& path, CannedReply reply)
{
    std::lock_guard lock(impl_->mutex);
    impl_->replies.insert_or_assign(path, std::move(reply));
}

std::string LocalHttpsServer::origin() const
{
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

// Returns a copy taken under the lock, so the caller's list does not change as more requests
// arrive.
std::vector<std::string> LocalHttpsServer::targets() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->targets;
}

}  // namespace brisklane::testing_support

namespace brisklane::testing_support {

// Handlers have a table separate from serve()'s replies, so one path can answer GET and POST
// differently. A POST to a path without a handler gets 404 but is still recorded.
void LocalHttpsServer::on_post(const std::string& path, PostHandler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->post_handlers.insert_or_assign(path, std::move(handler));
}

std::vector<LocalHttpsServer::Posted> LocalHttpsServer::posts() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->posts;
}

}  // namespace brisklane::testing_support
