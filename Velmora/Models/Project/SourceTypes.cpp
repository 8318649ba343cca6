/*
 * Compares the parts a booked product expects with the camera types and stills a project has, and
 * collects one error per part that is lacking. The checks run in a fixed order, which is the order
 * of the result.
 */
#include "Velmora/Models/Project/SourceTypes.h"

namespace vlm {

std::vector<ProjectError> missingProductPartErrors(const SourceTypes& sourceTypes, const Product& product) {
    const auto has = [&](CameraType t) { return sourceTypes.cameraTypes.count(t) > 0; };
    std::vector<ProjectError> errors;
    if (product.eitherVideo && !has(CameraType::handcam) && !has(CameraType::videographer))
        errors.push_back(ProjectError::missingProductPart(ProductPart::eitherVideo));
    const bool combo = product.selfie && product.videographer;
    // An incomplete combo is reported as one vip error in place of the single parts: with selfie
    // and videographer booked and only handcam footage, the list gets vip and no videographer
    // error.
    if (combo && !(has(CameraType::handcam) && has(CameraType::videographer))) {
        errors.push_back(ProjectError::missingProductPart(ProductPart::vip));
    } else {
        if ((product.selfie || product.expectSelfie) && !has(CameraType::handcam))
            errors.push_back(ProjectError::missingProductPart(ProductPart::selfie));
        if (product.videographer && !has(CameraType::videographer))
            errors.push_back(ProjectError::missingProductPart(ProductPart::videographer));
    }
    if (product.expectManualStills && !sourceTypes.hasManualStills)
        errors.push_back(ProjectError::missingProductPart(ProductPart::manualStills));
    return errors;
}

} // namespace vlm
