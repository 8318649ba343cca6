// A client test against the stand-in web service on the test clock, with the log captured, and the small
// record `Echo` ({"name": text}) to read answers into.
#pragma once

#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"

#include "TYHelpers/Dependencies.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/WebService.h"

#include <gtest/gtest.h>

namespace vlm::test {

struct Echo {
    static constexpr const char* typeName = "Echo";
    std::string name;
    static Echo fromJson(const nlohmann::json& json, const JsonCoding& coding) {
        JsonReader r(json, coding);
        return {r.required<std::string>("name")};
    }
};

class APIClientTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    void TearDown() override { server.stop(); }

    QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(server.baseUrl() + path)); }

    template <class R>
    APIError failure(QCoro::Task<R>&& task) {
        try {
            run(std::move(task));
        } catch (const APIError& e) {
            return e;
        }
        ADD_FAILURE() << "the call succeeded";
        return APIError::invalidURL();
    }

    // Starts a call of an Echo client of that class; `done` turns true when it has failed. The task yields the
    // error (invalidURL when the call succeeded).
    static QCoro::Task<APIError> watchedFailure(RequestTimeout timeout, APIRequest& request, bool& done) {
        try {
            APIClient<Echo> client(timeout);
            auto fetching = client.fetch(request);
            co_await std::move(fetching);
        } catch (const APIError& e) {
            done = true;
            co_return e;
        }
        done = true;
        co_return APIError::invalidURL();
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    WebService server;
    LogCapture log;
};

} // namespace vlm::test
