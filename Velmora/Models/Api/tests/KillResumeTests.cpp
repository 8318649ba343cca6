// A multipart upload in a process of its own, killed at chosen moments and started again: it resumes from its
// progress file, sends only the parts that file does not record, and the object equals the source.
#include "Velmora/Models/Api/tests/UploadFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>

namespace vlm::test {
namespace {

class KillResumeTest : public UploadTest {
protected:
    struct Run {
        bool exitedNormally = false;
        int exitCode = -1;
        std::string out;
    };

    // `killable`: the run the store's hook may kill.
    Run runHelper(const std::filesystem::path& file, bool killable) {
        QProcess helper;
        helper.setProgram(QString::fromStdString((binDir() / "vlm-upload-helper").string()));
        helper.setArguments({QString::fromStdString(file.string()), QString::fromStdString(server.baseUrl()), "1234"});
        helper.start();
        EXPECT_TRUE(helper.waitForStarted(10'000));
        {
            // The helper may reach its kill point before its id is known here: the kill then happens now.
            std::lock_guard lock(m_mutex);
            m_pid = helper.processId();
            m_killable = killable;
            if (m_killPending && killable && m_pid > 0)
                ::kill(pid_t(m_pid), SIGKILL);
            m_killPending = false;
        }
        helper.waitForFinished(120'000);
        {
            std::lock_guard lock(m_mutex);
            m_pid = 0;
            m_killable = false;
            m_killPending = false;
        }
        Run run;
        run.exitedNormally = helper.exitStatus() == QProcess::NormalExit;
        run.exitCode = helper.exitCode();
        run.out = helper.readAllStandardOutput().trimmed().toStdString();
        return run;
    }

    // From the store's connection thread: kills the running helper, or the next one as soon as it has started.
    void killHelper() {
        std::lock_guard lock(m_mutex);
        if (m_pid > 0 && m_killable)
            ::kill(pid_t(m_pid), SIGKILL);
        else if (m_pid == 0)
            m_killPending = true;
    }

    std::mutex m_mutex;
    qint64 m_pid = 0;
    bool m_killable = false;
    bool m_killPending = false;
};

TEST_F(KillResumeTest, TwentyKillsAtRandomPointsResumeWithOnlyTheMissingParts) {
    // Four full parts and a short one.
    auto file = makeFile("resume.mp4", 4 * 8'388'608 + 3'000'000, 30);
    const std::string sourceMd5 = ObjectStore::md5Hex(readText(file));
    const std::int64_t parts = 5;
    std::mt19937 random(30);
    std::set<std::string> orphansAllowed;

    for (int trial = 1; trial <= 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Where the helper dies: at the initiate request (0), at the n-th part PUT to arrive (1..5), at the
        // completion (6), or at a later part PUT of a retried attempt.
        const int killAt = std::uniform_int_distribution<int>(0, parts + 1)(random);
        std::atomic<int> seen{0};
        std::atomic<bool> killed{false};
        store.onRequest([&](const WebRequest& r) {
            int index = -1;
            if (r.method == "POST" && r.path == apiPath("multipart_uploads"))
                index = 0;
            else if (r.method == "PUT")
                index = ++seen;
            else if (r.path.find("/complete") != std::string::npos)
                index = parts + 1;
            if (index == killAt && !killed.exchange(true))
                killHelper();
        });
        auto first = runHelper(file, true);
        store.onRequest({});
        ASSERT_TRUE(killed.load());
        // The request that killed the helper is still served after the helper is gone (the initiate opens its
        // upload then): count only once the store is done with it.
        ASSERT_TRUE(store.waitUntilIdle(std::chrono::seconds(60)));
        EXPECT_FALSE(first.exitedNormally && first.exitCode == 0);

        // What the file recorded when the process died decides what the next run must send.
        auto record = UploadProgress::from(file);
        std::set<std::int64_t> missing;
        for (std::int64_t n = 1; n <= parts; ++n)
            if (!record || !record->completedPartNumbers().count(n))
                missing.insert(n);
        if (record) {
            std::filesystem::remove(UploadProgress::progressFilePath(file));
            record->save(); // from() only read it; the helper loads it again
        }
        store.clearPartPuts();
        const auto before = store.uploads().size();

        auto second = runHelper(file, false);
        ASSERT_TRUE(second.exitedNormally);
        ASSERT_EQ(second.exitCode, 0);
        std::set<std::int64_t> sent;
        for (const auto& [n, times] : store.partPuts())
            sent.insert(n);
        // A PUT that was on the wire when the process died may land after the count was cleared; it is one of
        // the missing parts, which the second run sends anyway.
        EXPECT_EQ(sent, missing);
        if (record) {
            EXPECT_EQ(second.out, "blob-" + record->uploadId);
            EXPECT_EQ(store.uploads().size(), before);
            EXPECT_EQ(store.upload(record->uploadId)->state, ObjectStore::State::completed);
            EXPECT_EQ(store.objectMd5(record->key), sourceMd5);
        } else {
            ASSERT_EQ(store.uploads().size(), before + 1);
            const auto& u = store.uploads();
            auto done = std::find_if(u.begin(), u.end(), [&](const auto& x) { return "blob-" + x.id == second.out; });
            ASSERT_NE(done, u.end());
            EXPECT_EQ(store.objectMd5(done->key), sourceMd5);
            // Killed before its record was saved: the upload the first run opened cannot be known any more.
            for (const auto& x : u)
                if (x.state == ObjectStore::State::open)
                    orphansAllowed.insert(x.id);
        }
        EXPECT_FALSE(std::filesystem::exists(UploadProgress::progressFilePath(file)));
    }
    for (const auto& id : store.openUploads())
        EXPECT_TRUE(orphansAllowed.count(id)) << id;
}

} // namespace
} // namespace vlm::test
