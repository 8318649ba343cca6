// The first step: reads the filmers' QR cards of every source so the booking coordinator can match the jump
// to its booking ("projectDidUpdateQRCodes"), fills in the filmers and asks the project to save. A project
// that has a booking starts done and keeps it through a reset.
#pragma once

#include "Velmora/Models/Pipeline/PipelineStep.h"

namespace vlm {

class FindBookingStep final : public PipelineStep {
    Q_OBJECT

public:
    explicit FindBookingStep(const std::shared_ptr<Project>& project);

    std::optional<std::string> statusText() const override;
    QCoro::Task<void> reset() override;
    AsyncSemaphore* semaphore() const override { return &stepSemaphores::findBooking(); }

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.FindBookingStep"; }
};

} // namespace vlm
