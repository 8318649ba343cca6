// The Video Processing and Image Processing tabs: four colour values and the logo switch, kept in the settings
// (never in the model), with a live preview on two example pictures; and the photo processing of one project,
// kept in a configuration the model holds (OverrideImageProcessVM). Every change or reset asks for a preview
// run; runs happen at most once per 0.2 s on the injected clock, with the values of that moment. Main thread.
#pragma once

#include "ImageProcessing/ImageProcessor.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "TYHelpers/Clock.h"
#include "VLMHelpers/DefaultsKey.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vlm {

// The built-in example pictures: a bright day and a dull day over the landing area, read from the application's
// resources (a picture that cannot be read stops the program: the installation is broken).
namespace exampleImages {
inline constexpr const char* brightResource = ":/settings/skydiverBright.svg";
inline constexpr const char* dullResource = ":/settings/skydiverGray.svg";
QImage brightDay();
QImage dullDay();
} // namespace exampleImages

class VideoProcessVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(double vibrance READ vibrance WRITE setVibrance NOTIFY valuesChanged)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY valuesChanged)
    Q_PROPERTY(double contrast READ contrast WRITE setContrast NOTIFY valuesChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY valuesChanged)
    Q_PROPERTY(bool showLogo READ showLogo WRITE setShowLogo NOTIFY valuesChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    // With pictures of its own the examples carry no "Bright Day" / "Dull Day" captions.
    Q_PROPERTY(bool customImagesProvided READ customImagesProvided CONSTANT)
    // PNG data URLs of the processed examples; empty until the first run.
    Q_PROPERTY(QString brightImageUrl READ brightImageUrl NOTIFY processedChanged)
    Q_PROPERTY(QString dullImageUrl READ dullImageUrl NOTIFY processedChanged)

public:
    struct Keys {
        const DefaultsKey<double>& vibrance;
        const DefaultsKey<double>& brightness;
        const DefaultsKey<double>& contrast;
        const DefaultsKey<double>& saturation;
        const DefaultsKey<bool>& showLogo;
    };

    static constexpr auto throttleInterval = std::chrono::milliseconds(200);

    explicit VideoProcessVM(std::optional<QImage> brightImage = std::nullopt,
                            std::optional<QImage> dullImage = std::nullopt, QObject* parent = nullptr);
    ~VideoProcessVM() override;

    double vibrance() const { return value(Value::vibrance); }
    double brightness() const { return value(Value::brightness); }
    double contrast() const { return value(Value::contrast); }
    double saturation() const { return value(Value::saturation); }
    bool showLogo() const { return logoShown(); }
    void setVibrance(double v) { set(Value::vibrance, v); }
    void setBrightness(double v) { set(Value::brightness, v); }
    void setContrast(double v) { set(Value::contrast, v); }
    void setSaturation(double v) { set(Value::saturation, v); }
    void setShowLogo(bool v);
    const QString& explanation() const { return m_explanation; }
    bool customImagesProvided() const { return m_customImagesProvided; }

    // The four values of the neutral picture: vibrance 0, brightness 0, contrast 1, saturation 1.
    Q_INVOKABLE void neutral();
    // The four values back to their defaults (the stored entries removed; the override sheet copies the
    // application's photo values).
    Q_INVOKABLE void resetToDefaults();
    // The processor of the values stored now.
    ImageProcessor imageProcessor() const;
    // Processes both examples now (the throttle calls this).
    void processImages();

    const std::optional<QImage>& brightImageProcessed() const { return m_brightProcessed; }
    const std::optional<QImage>& dullImageProcessed() const { return m_dullProcessed; }
    QString brightImageUrl() const { return m_brightUrl; }
    QString dullImageUrl() const { return m_dullUrl; }
    int processingRuns() const { return m_runs; }
    bool runPending() const { return m_pending != nullptr; }

    // A slider's reading: the middle of its range is 0, the ends -100 and 100, halves rounded away from zero.
    Q_INVOKABLE static int percentage(double value, double lower, double upper);

signals:
    void valuesChanged();
    void processedChanged();

protected:
    enum class Value { vibrance, brightness, contrast, saturation };

    // Key-backed when `keys` is given; otherwise the variant keeps the values itself.
    VideoProcessVM(std::optional<Keys> keys, QString explanation, std::optional<QImage> brightImage,
                   std::optional<QImage> dullImage, QObject* parent);

    // Where a variant keeps its values; the key-backed models read and write the settings.
    virtual double value(Value which) const;
    virtual void store(Value which, double v);
    virtual bool logoShown() const;
    virtual void storeLogoShown(bool shown);
    virtual void resetValues();

private:
    void set(Value which, double value);
    void tick();
    const DefaultsKey<double>& key(Value which) const;

    std::optional<Keys> m_keys;
    QString m_explanation;
    QImage m_bright;
    QImage m_dull;
    bool m_customImagesProvided;
    std::optional<QImage> m_logo;
    std::optional<QImage> m_brightProcessed;
    std::optional<QImage> m_dullProcessed;
    QString m_brightUrl;
    QString m_dullUrl;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Clock::Timer> m_pending;
    int m_runs = 0;
};

class ImageProcessVM : public VideoProcessVM {
    Q_OBJECT
public:
    explicit ImageProcessVM(std::optional<QImage> brightImage = std::nullopt,
                            std::optional<QImage> dullImage = std::nullopt, QObject* parent = nullptr);
};

// The photo processing of one project: the photo fields of a configuration held here, which the settings never
// see. "Default" copies the application's photo values into it; the watermark switch stays.
class OverrideImageProcessVM : public VideoProcessVM {
    Q_OBJECT
public:
    OverrideImageProcessVM(ImageRenderConfig config, std::optional<QImage> brightImage = std::nullopt,
                           std::optional<QImage> dullImage = std::nullopt, QObject* parent = nullptr);

    const ImageRenderConfig& overrideConfig() const { return m_config; }

protected:
    double value(Value which) const override;
    void store(Value which, double v) override;
    bool logoShown() const override { return m_config.showLogoWatermarkOnPhotos; }
    void storeLogoShown(bool shown) override { m_config.showLogoWatermarkOnPhotos = shown; }
    void resetValues() override;

private:
    double& field(Value which);

    ImageRenderConfig m_config;
};

} // namespace vlm
