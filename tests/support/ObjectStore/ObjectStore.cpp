/*
 * Serves the multipart and direct upload routes out of in-memory maps guarded by one mutex, and
 * lets a test script replies, edit an answer or look at what was stored. A request passes through
 * the wrapper that counts it as running, then the hook, then its handler, which checks the request
 * against the stored record before changing anything in it. Multipart uploads go from open to
 * completed or aborted and never back, and parts are accepted only while open. The mutex is not
 * recursive, so the hook and the initiate edit are called with it released, and the query methods
 * return copies.
 */
#include "tests/support/ObjectStore/ObjectStore.h"

#include "tests/support/WebService/StandInRoutes.h"

#include <openssl/evp.h>

#include <cstdio>
#include <random>

namespace vlm::test {

namespace {

// The MD5 arrives through `out` and `len`, while the returned string is empty. `out` needs room
// for EVP_MAX_MD_SIZE bytes, and MD5 fills 16 of them.
std::string digest(const std::string& bytes, unsigned char* out, unsigned int& len) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    return {};
}

// Two 64-bit draws give 32 hex digits, which fit the 40-byte buffer with the terminator. The
// engine is per thread, so handlers may call this without holding the mutex.
std::string randomSecret() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(engine()),
                  static_cast<unsigned long long>(engine()));
    return buf;
}

WebReply error(int status, const std::string& code) { return WebReply::json(status, {{"error", code}}); }

// `script` must not be empty, and the caller must hold the mutex because the scripts are shared
// between connection threads. Each call uses up one reply, from the front.
WebReply takeScripted(std::vector<WebReply>& script) {
    WebReply r = script.front();
    script.erase(script.begin());
    return r;
}

} // namespace

std::string ObjectStore::md5Hex(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    digest(bytes, out, len);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", out[i]);
        hex += b;
    }
    return hex;
}

// This is the form the checksums are compared in: 16 digest bytes encode to 24 characters
// including padding. EVP_EncodeBlock also writes a terminator but leaves it out of the length it
// returns.
std::string ObjectStore::md5Base64(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    digest(bytes, out, len);
    unsigned char text[64];
    const int n = EVP_EncodeBlock(text, out, int(len));
    return std::string(reinterpret_cast<char*>(text), std::size_t(n));
}

// The names after the colons are the keys that the handlers read from `request.params`, so a route
// and its handler have to change together.
ObjectStore::ObjectStore(WebService& service) : m_service(service) {
    service.route("POST", apiPath("multipart_uploads"), served(&ObjectStore::initiate));
    service.route("POST", apiPath("multipart_uploads/:id/complete"), served(&ObjectStore::complete));
    service.route("DELETE", apiPath("multipart_uploads/:id"), served(&ObjectStore::abort));
    service.route("PUT", "/store/:id/:part", served(&ObjectStore::putPart));
    service.route("POST", apiPath("direct_uploads"), served(&ObjectStore::createDirect));
    service.route("PUT", "/direct/:id", served(&ObjectStore::putDirect));
}

ObjectStore::~ObjectStore() { m_service.stop(); }

// The count goes up under a lock that is released before the handler runs, since the handlers lock
// the same mutex themselves.
WebHandler ObjectStore::served(WebReply (ObjectStore::*handler)(const WebRequest&)) {
    return [this, handler](const WebRequest& r) {
        {
            std::lock_guard lock(m_mutex);
            ++m_serving;
        }
        // Lowers the count in a destructor so that early returns and exceptions are covered too.
        // By then the handler has returned and let go of its own locks, so locking here cannot
        // deadlock.
        struct Done {
            ObjectStore* self;
            ~Done() {
                {
                    std::lock_guard lock(self->m_mutex);
                    --self->m_serving;
                }
                self->m_idle.notify_all();
            }
        } done{this};
        return (this->*handler)(r);
    };
}

// The condition is tested before the first wait, so this returns true at once when nothing is
// running, even if no request has arrived yet.
bool ObjectStore::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_serving == 0; });
}

// Choose this before parts are sent. Parts stored while it is off have no bytes, so completing
// them after switching it on assembles too little and fails the checksum.
void ObjectStore::setKeepBytes(bool keep) {
    std::lock_guard lock(m_mutex);
    m_keepBytes = keep;
}

void ObjectStore::setDigestParts(bool digest) {
    std::lock_guard lock(m_mutex);
    m_digestParts = digest;
}

// Replaces any replies still left for this part number instead of adding to them; an empty list
// ends the script.
void ObjectStore::scriptPart(std::int64_t partNumber, std::vector<WebReply> replies) {
    std::lock_guard lock(m_mutex);
    m_partScripts[partNumber] = std::move(replies);
}

void ObjectStore::scriptComplete(std::vector<WebReply> replies) {
    std::lock_guard lock(m_mutex);
    m_completeScript = std::move(replies);
}

void ObjectStore::assembleThenGoSilent(int times) {
    std::lock_guard lock(m_mutex);
    m_silentCompletions = times;
}

void ObjectStore::scriptDirectPut(std::vector<WebReply> replies) {
    std::lock_guard lock(m_mutex);
    m_directScript = std::move(replies);
}

void ObjectStore::editInitiateAnswer(std::function<void(nlohmann::json&)> edit) {
    std::lock_guard lock(m_mutex);
    m_initiateEdit = std::move(edit);
}

// An unknown upload or part is ignored. A later completion that lists the lost part gets
// InvalidPart until the part is put again.
void ObjectStore::vanishPart(const std::string& uploadId, std::int64_t partNumber) {
    std::lock_guard lock(m_mutex);
    auto it = m_uploads.find(uploadId);
    if (it != m_uploads.end())
        it->second.parts.erase(partNumber);
}

void ObjectStore::onRequest(std::function<void(const WebRequest&)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

// Copies the hook under the lock and calls it without, so the hook may use the store's own
// methods, even to replace itself.
void ObjectStore::hook(const WebRequest& request) {
    std::function<void(const WebRequest&)> h;
    {
        std::lock_guard lock(m_mutex);
        h = m_hook;
    }
    if (h)
        h(request);
}

// Copies come in the string order of the ids, not in order of creation: "upload-10" sorts before
// "upload-2".
std::vector<ObjectStore::Upload> ObjectStore::uploads() const {
    std::lock_guard lock(m_mutex);
    std::vector<Upload> out;
    for (const auto& [id, u] : m_uploads)
        out.push_back(u);
    return out;
}

std::optional<ObjectStore::Upload> ObjectStore::upload(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_uploads.find(id);
    if (it == m_uploads.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> ObjectStore::openUploads() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [id, u] : m_uploads)
        if (u.state == State::open)
            out.push_back(id);
    return out;
}

// Filled only by completions that ran while bytes were kept; otherwise the key is unknown here
// even though its upload is completed.
std::optional<std::string> ObjectStore::objectMd5(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_objectMd5s.find(key);
    if (it == m_objectMd5s.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> ObjectStore::objectBytes(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(key);
    if (it == m_objects.end())
        return std::nullopt;
    return it->second;
}

// Strips the prefix to get the map key: "blob-direct-3" looks up "3". The answer is also empty
// when the address was handed out but no PUT has been accepted yet.
std::optional<std::string> ObjectStore::directObject(const std::string& signedId) const {
    std::lock_guard lock(m_mutex);
    const std::string prefix = "blob-direct-";
    if (signedId.rfind(prefix, 0) != 0)
        return std::nullopt;
    auto it = m_direct.find(signedId.substr(prefix.size()));
    if (it == m_direct.end())
        return std::nullopt;
    return it->second.bytes;
}

std::map<std::int64_t, int> ObjectStore::partPuts() const {
    std::lock_guard lock(m_mutex);
    return m_partPuts;
}

void ObjectStore::clearPartPuts() {
    std::lock_guard lock(m_mutex);
    m_partPuts.clear();
}

WebReply ObjectStore::initiate(const WebRequest& request) {
    hook(request);
    nlohmann::json body;
    try {
        body = request.json();
    } catch (const std::exception&) {
        return error(400, "BadJSON");
    }
    for (const char* field : {"filename", "content_type", "service", "checksum"})
        if (!body.contains(field) || !body[field].is_string())
            return error(422, std::string("missing ") + field);
    // Unsigned is required, so negative, fractional and quoted sizes are refused before they reach
    // the unsigned fields.
    for (const char* field : {"byte_size", "part_size"})
        if (!body.contains(field) || !body[field].is_number_unsigned())
            return error(422, std::string("missing ") + field);
    if (body["service"] != "amazon" && body["service"] != "r2")
        return error(422, "service");
    Upload u;
    u.filename = body["filename"];
    u.contentType = body["content_type"];
    u.service = body["service"];
    u.checksum = body["checksum"];
    u.byteSize = body["byte_size"];
    u.partSize = body["part_size"];
    // Has to come before the division below.
    if (u.partSize == 0)
        return error(422, "part_size");
    // Rounds up so the last part may be short: 10 bytes in parts of 4 give (10 + 3) / 4 = 3 parts.
    // Zero bytes give no parts, and completion then expects an empty list.
    u.partCount = (u.byteSize + u.partSize - 1) / u.partSize;
    u.secret = randomSecret();
    nlohmann::json answer;
    std::function<void(nlohmann::json&)> edit;
    {
        std::lock_guard lock(m_mutex);
        const int n = m_next++;
        u.id = "upload-" + std::to_string(n);
        u.key = "uploads/" + std::to_string(n) + "/" + u.filename;
        // An explicit array, so an upload without parts answers with [] and not null.
        auto urls = nlohmann::json::array();
        for (std::uint64_t p = 1; p <= u.partCount; ++p)
            urls.push_back({{"part_number", p},
                            {"url", m_service.baseUrl() + "/store/" + u.id + "/" + std::to_string(p) +
                                        "?X-Signature=" + u.secret}});
        answer = {{"upload_id", u.id}, {"key", u.key}, {"part_urls", urls}};
        m_uploads[u.id] = u;
        // Taken out as it is read, so the edit applies to one answer only. It changes the answer
        // after the upload was stored, so the store's own record keeps the true key, id and
        // secret.
        edit = std::exchange(m_initiateEdit, {});
    }
    if (edit)
        edit(answer);
    return WebReply::json(200, answer);
}

WebReply ObjectStore::putPart(const WebRequest& request) {
    hook(request);
    const std::string id = request.params.at("id");
    std::int64_t number = 0;
    try {
        number = std::stoll(request.params.at("part"));
    } catch (const std::exception&) {
        return error(400, "part");
    }
    bool digest = true;
    bool keep = true;
    {
        std::lock_guard lock(m_mutex);
        // Counted before any check, so scripted and refused PUTs are included.
        ++m_partPuts[number];
        // A script wins over the checks below, so its replies come even for an unknown upload or a
        // wrong signature. A used-up script stays in the map as an empty list, hence the second
        // test.
        auto script = m_partScripts.find(number);
        if (script != m_partScripts.end() && !script->second.empty())
            return takeScripted(script->second);
        auto it = m_uploads.find(id);
        if (it == m_uploads.end() || it->second.state != State::open)
            return error(404, "NoSuchUpload");
        const Upload& u = it->second;
        if (request.queryItem("X-Signature") != u.secret)
            return error(403, "SignatureDoesNotMatch");
        // The lower bound is tested first, so the cast never sees a negative number.
        if (number < 1 || std::uint64_t(number) > u.partCount)
            return error(400, "InvalidPartNumber");
        // Copied while locked because the hashing below runs without the lock; `u` must not be
        // used past this block either.
        digest = m_digestParts;
        keep = m_keepBytes;
    }
    // Hashed outside the lock, so that parts in flight are hashed side by side as a storage service does.
    Part part;
    part.size = request.body.size();
    // The quotes belong to the tag. Without hashing, part 3 of upload-1 with 1000 bytes gets
    // "upload-1-3-1000", so a resent part of equal size keeps its tag whatever its content.
    part.etag = '"' +
                (digest ? md5Hex(request.body) : id + "-" + std::to_string(number) + "-" + std::to_string(part.size)) +
                "\"";
    if (keep)
        part.bytes = request.body;
    // Copied now because `part` is moved into the map before the reply is built.
    const std::string etag = part.etag;
    {
        std::lock_guard lock(m_mutex);
        // Aborted or completed while the part came in.
        auto it = m_uploads.find(id);
        if (it == m_uploads.end() || it->second.state != State::open)
            return error(404, "NoSuchUpload");
        // A part sent again replaces the earlier one, so completion must name the newest tag.
        it->second.parts[number] = std::move(part);
    }
    WebReply reply = WebReply::empty(200);
    reply.headers = {{"ETag", etag}};
    return reply;
}

WebReply ObjectStore::complete(const WebRequest& request) {
    hook(request);
    const std::string id = request.params.at("id");
    // Held until the return, so no part can change while the object is assembled and hashed.
    std::unique_lock lock(m_mutex);
    if (!m_completeScript.empty())
        return takeScripted(m_completeScript);
    auto it = m_uploads.find(id);
    if (it == m_uploads.end())
        return error(404, "NoSuchUpload");
    Upload& u = it->second;
    const nlohmann::json answer = {{"signed_id", "blob-" + u.id}, {"key", u.key}};
    // Asking again after the object was assembled gets the same answer.
    if (u.state == State::completed)
        return WebReply::json(200, answer);
    if (u.state == State::aborted)
        return error(404, "NoSuchUpload");
    nlohmann::json body;
    try {
        body = request.json();
    } catch (const std::exception&) {
        return error(400, "BadJSON");
    }
    if (!body.contains("parts") || !body["parts"].is_array() || body.value("key", "") != u.key ||
        body.value("checksum", "") != u.checksum)
        return error(422, "InvalidRequest");
    const auto& parts = body["parts"];
    if (parts.size() != u.partCount)
        return error(400, "InvalidPart");
    std::string object;
    std::uint64_t total = 0;
    // Parts must be listed from 1 upwards without gaps: for three parts, the list 1, 3, 2 fails at
    // its second entry, where 2 is expected.
    std::int64_t expected = 1;
    for (const auto& p : parts) {
        if (!p.contains("part_number") || !p.contains("etag") || p["part_number"] != expected)
            return error(400, "InvalidPartOrder");
        auto stored = u.parts.find(expected);
        // Compared as stored, quotes included, so the client has to send back the ETag exactly as
        // it received it.
        if (stored == u.parts.end() || stored->second.etag != p["etag"])
            return error(400, "InvalidPart");
        total += stored->second.size;
        if (m_keepBytes)
            object += stored->second.bytes;
        ++expected;
    }
    if (total != u.byteSize)
        return error(400, "SizeMismatch");
    // Without kept bytes there is nothing to hash, so the checksum is not compared and only tags
    // and total size decide.
    if (m_keepBytes) {
        if (md5Base64(object) != u.checksum)
            return error(400, "BadDigest");
        // Must be taken before the bytes are moved away on the next line.
        m_objectMd5s[u.key] = md5Hex(object);
        m_objects[u.key] = std::move(object);
    }
    // Every refusal above leaves the upload open with its parts in place, so a failed completion
    // can be corrected and repeated.
    u.state = State::completed;
    u.signedId = answer["signed_id"];
    u.parts.clear();
    // Comes after the state change, so a client that times out and asks again gets the normal
    // answer. Refused and repeated completions do not use up the count.
    if (m_silentCompletions > 0) {
        --m_silentCompletions;
        return WebReply::silent();
    }
    return WebReply::json(200, answer);
}

WebReply ObjectStore::abort(const WebRequest& request) {
    hook(request);
    std::lock_guard lock(m_mutex);
    auto it = m_uploads.find(request.params.at("id"));
    if (it == m_uploads.end() || it->second.state != State::open)
        return error(404, "NoSuchUpload");
    // The record stays, marked aborted, so tests can still see it, while a second abort, a late
    // part or a completion gets 404.
    it->second.state = State::aborted;
    it->second.parts.clear();
    return WebReply::empty(204);
}

WebReply ObjectStore::createDirect(const WebRequest& request) {
    hook(request);
    nlohmann::json body;
    try {
        body = request.json();
    } catch (const std::exception&) {
        return error(400, "BadJSON");
    }
    if (!body.contains("blob") || !body["blob"].is_object())
        return error(422, "missing blob");
    const auto& blob = body["blob"];
    if (!blob.contains("filename") || !blob.contains("content_type") || !blob.contains("checksum") ||
        !blob.contains("byte_size") || !blob["byte_size"].is_number_unsigned())
        return error(422, "missing blob fields");
    Direct d;
    d.secret = randomSecret();
    d.checksum = blob["checksum"];
    d.contentType = blob["content_type"];
    d.byteSize = blob["byte_size"];
    std::lock_guard lock(m_mutex);
    // Shares its counter with the multipart uploads, so a number is never used for both kinds.
    const std::string id = std::to_string(m_next++);
    m_direct[id] = d;
    return WebReply::json(200, {{"signed_id", "blob-direct-" + id},
                                {"direct_upload",
                                 {{"url", m_service.baseUrl() + "/direct/" + id + "?X-Signature=" + d.secret},
                                  {"headers", {{"Content-Type", d.contentType}, {"Content-MD5", d.checksum}}}}}});
}

WebReply ObjectStore::putDirect(const WebRequest& request) {
    hook(request);
    std::lock_guard lock(m_mutex);
    if (!m_directScript.empty())
        return takeScripted(m_directScript);
    auto it = m_direct.find(request.params.at("id"));
    if (it == m_direct.end())
        return error(404, "NoSuchKey");
    Direct& d = it->second;
    if (request.queryItem("X-Signature") != d.secret)
        return error(403, "SignatureDoesNotMatch");
    // The announced checksum must match both the header and the hash of the received body, and the
    // length must match too; a refused body leaves the record unchanged.
    if (request.header("Content-MD5") != d.checksum || md5Base64(request.body) != d.checksum ||
        request.body.size() != d.byteSize)
        return error(400, "BadDigest");
    d.bytes = request.body;
    return WebReply::empty(204);
}

} // namespace vlm::test
