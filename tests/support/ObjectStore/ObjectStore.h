// A stand-in for the web service's upload endpoints and the object storage behind them, installed on a
// WebService: direct uploads ("direct_uploads", then a presigned PUT), multipart uploads (initiate with one
// presigned address per part, part PUTs answered with a quoted MD5 ETag, complete, abort) and the objects
// they assemble. Presigned addresses carry a secret the store checks. Faults are scripted per part, per
// completion and per direct PUT; a hook sees every storage request as it arrives (the kill-and-resume test
// kills its uploader from there). Thread-safe: the WebService calls it from its connection threads. Destroying
// the store stops the service: its routes would otherwise run on a freed store (a part the client gave up on
// can still be hashed when the test ends).
#pragma once

#include "tests/support/WebService/WebService.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm::test {

class ObjectStore {
public:
    struct Part {
        std::string bytes; // empty when bytes are not kept
        std::uint64_t size = 0;
        std::string etag;  // "\"<md5 hex>\"" (see setDigestParts)
    };
    enum class State { open, completed, aborted };
    struct Upload {
        std::string id;
        std::string key;
        std::string filename;
        std::string contentType;
        std::string service;
        std::string checksum;
        std::uint64_t byteSize = 0;
        std::uint64_t partSize = 0;
        std::uint64_t partCount = 0;
        std::string secret;
        std::map<std::int64_t, Part> parts;
        State state = State::open;
        std::string signedId;
    };

    // Installs the routes on `service`, which must outlive the store's use.
    explicit ObjectStore(WebService& service);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    // Off: parts are hashed and counted but their bytes dropped (benchmarks); assembled objects then have no bytes.
    void setKeepBytes(bool keep);
    // Off: a part's ETag is made of its upload, number and size instead of its MD5 (benchmarks: the storage's
    // own hashing would take the processors of the machine under test from the sender being measured).
    void setDigestParts(bool digest);

    // The next PUTs of this part number (of any upload) get these replies in turn, bypassing storage; then normal.
    void scriptPart(std::int64_t partNumber, std::vector<WebReply> replies);
    // The next completion requests get these replies in turn instead of being served.
    void scriptComplete(std::vector<WebReply> replies);
    // The next `times` completions assemble the object and then never answer.
    void assembleThenGoSilent(int times);
    // The next direct PUTs get these replies in turn.
    void scriptDirectPut(std::vector<WebReply> replies);
    // Lets a test change the next initiate answer (hostile part lists, ids, addresses).
    void editInitiateAnswer(std::function<void(nlohmann::json&)> edit);
    // Forgets a stored part, as a storage that lost it would.
    void vanishPart(const std::string& uploadId, std::int64_t partNumber);
    // Called on the connection thread for every request the store receives, before it is served.
    void onRequest(std::function<void(const WebRequest&)> hook);
    // Waits until no request is being served (every one whose hook ran has been handled); false after `limit`.
    // A request the hook killed its sender for is still served: wait before counting what it made.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    std::vector<Upload> uploads() const;
    std::optional<Upload> upload(const std::string& id) const;
    // Uploads neither completed nor aborted.
    std::vector<std::string> openUploads() const;
    // Lower-case hex MD5 and size of an assembled object, by key.
    std::optional<std::string> objectMd5(const std::string& key) const;
    std::optional<std::string> objectBytes(const std::string& key) const;
    // Bytes of a finished direct upload, by signed id.
    std::optional<std::string> directObject(const std::string& signedId) const;
    // Part PUTs that reached the store (scripted or not), per part number.
    std::map<std::int64_t, int> partPuts() const;
    void clearPartPuts();

    static std::string md5Hex(const std::string& bytes);
    static std::string md5Base64(const std::string& bytes);

private:
    WebReply initiate(const WebRequest& request);
    WebReply putPart(const WebRequest& request);
    WebReply complete(const WebRequest& request);
    WebReply abort(const WebRequest& request);
    WebReply createDirect(const WebRequest& request);
    WebReply putDirect(const WebRequest& request);
    void hook(const WebRequest& request);
    // A handler of this store that counts as being served while it runs.
    WebHandler served(WebReply (ObjectStore::*handler)(const WebRequest&));

    WebService& m_service;
    mutable std::mutex m_mutex;
    bool m_keepBytes = true;
    bool m_digestParts = true;
    int m_next = 1;
    std::map<std::string, Upload> m_uploads;
    std::map<std::string, std::string> m_objects;     // key -> bytes
    std::map<std::string, std::string> m_objectMd5s;  // key -> md5 hex
    struct Direct {
        std::string secret;
        std::string checksum;
        std::string contentType;
        std::uint64_t byteSize = 0;
        std::optional<std::string> bytes;
    };
    std::map<std::string, Direct> m_direct; // by id in the address
    std::map<std::int64_t, std::vector<WebReply>> m_partScripts;
    std::vector<WebReply> m_completeScript;
    int m_silentCompletions = 0;
    std::vector<WebReply> m_directScript;
    std::function<void(nlohmann::json&)> m_initiateEdit;
    std::function<void(const WebRequest&)> m_hook;
    std::map<std::int64_t, int> m_partPuts;
    int m_serving = 0;
    std::condition_variable m_idle;
};

} // namespace vlm::test
