// Test helper: uploads one file by multipart upload to a stand-in web service and prints the signed id.
// The kill-and-resume test starts it, kills it at chosen moments and starts it again.
//   vlm-upload-helper <file> <site root> <API key>
// Exit status 0 with the signed id on standard output; 1 with the error on standard error.
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/ServerLocationProvider.h"
#include "VLMAPI/Session.h"
#include "VLMAPI/TokenProvider.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>

using namespace vlm;

constexpr const char* kUsage = "usage: vlm-upload-helper <file> <site root> <API key>";

int main(int argc, char** argv) {
    if (const auto exit = tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    const QUrl root(QString::fromLocal8Bit(argv[2]));
    // Loopback peer: no proxy, a fixed key, the stand-in's addresses; real time.
    Dependencies::Override<EndpointsKey> endpoints(std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
    Dependencies::Override<TokenProviderKey> tokens(std::make_shared<DummyTokenProvider>(std::string(argv[3])));
    Dependencies::Override<SessionProviderKey> sessions(SessionProviderKey::testValue());
    Dependencies::Override<UploadSessionManagerKey> uploads(
        std::make_shared<UploadSessionManager>(Session::Proxy::none));

    int status = 1;
    auto job = [&]() -> QCoro::Task<void> {
        try {
            MultipartDirectUpload upload(argv[1], MimeType::videoMp4, MultipartDirectUpload::kPartSize,
                                         MultipartService::amazon);
            auto sending = upload.upload(false);
            std::string signedId = co_await std::move(sending);
            std::cout << signedId << std::endl;
            status = 0;
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, [&] { job(); });
    app.exec();
    return status;
}
