// The jump record sent when a jump is created or brought up to date, and the favourite-only update. Built on
// the main thread from the project (and, for an update, from the web service's jump), written with the
// request encoder: snake-case keys all the way down, absent values left out, dates in order.
#pragma once

#include "RenderTypes/CameraType.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMAPI/Jump.h"
#include "Velmora/Models/Api/DropzoneTask.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Uploads/JumpUploaderFail.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct CameraInfoParams {
    CameraType camera = CameraType::videographer;
    std::optional<std::string> cameraBrand;
    std::optional<std::string> cameraModel;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<float> fps;
    std::optional<std::int64_t> filmerId;

    CameraInfoParams(const VideoMediaSource& source, const Project& project);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct UpdateJumpParams {
    QUuid uuid;
    QUuid computerId;
    CameraType camera = CameraType::videographer;
    std::optional<std::int64_t> filmerSelfieId;
    std::optional<std::int64_t> filmerVideographerId;
    bool favourite = false;
    std::string favouriteComment;
    bool isCensored = false;
    bool canOffer4k = false;
    Date importedAt;
    std::optional<Date> processedAt;
    std::optional<Date> approvedAt;
    std::optional<Date> uploadStartedAt;
    std::optional<Date> uploadCompletedAt;
    std::int64_t bookingId = 0;
    std::string creatorVersion;
    std::string creatorOs;
    nlohmann::json project;
    std::vector<RawFileInfo> files;
    std::optional<std::string> cameraModel;
    std::optional<std::string> resolution;
    std::vector<CameraInfoParams> cameraInfos;
    std::optional<bool> editWasChanged;
    std::optional<bool> unableToPositionPoint;
    std::optional<bool> clipAssignmentChanged;
    std::optional<double> exitAdjustedBy;
    std::optional<double> openingAdjustedBy;
    std::optional<double> landingAdjustedBy;

    // For creating the jump. Throws JumpUploaderFail noBooking, noVideos or noCameraType (checked in that
    // order, before the project gets a claim id).
    static UpdateJumpParams fromProject(Project& project);
    // For updating `jump`. Throws JumpUploaderFail jumpDoesNotMatchProject (logged "jump & project don't
    // match uuid"), noVideos or noCameraType. With `markUploadComplete`, the upload-completed time is `now`.
    static UpdateJumpParams fromJump(const Jump& jump, Project& project, bool markUploadComplete, Date now);

    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct UpdateJumpParamsWrapper {
    UpdateJumpParams jump;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct UpdateJumpFavourite {
    QUuid uuid;
    bool favourite = false;
    std::string favouriteComment;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct UpdateJumpFavouriteWrapper {
    UpdateJumpFavourite jump;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// Every object key of a JSON value in snake case, nested ones included.
nlohmann::json withSnakeCaseKeys(const nlohmann::json& value);

} // namespace vlm
