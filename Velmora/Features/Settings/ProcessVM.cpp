/*
 * Turns four colour values and a logo switch into two preview pictures. Each setter stores through
 * virtual functions, which lead to Defaults keys in the base class and to a held configuration in
 * OverrideImageProcessVM, and then calls tick. That schedules one delayed run on the clock;
 * processImages then reads the values through the same virtual functions, renders both examples
 * from their untouched sources and publishes them as data URLs. Because values are read when the
 * run starts, changes made during the delay are included without being queued.
 */
#include "Velmora/Features/Settings/ProcessVM.h"

#include "DZInfo/DZInfoManager.h"
#include "ImageProcessing/PhotoOverlay.h"
#include "Platform/Imaging/Image.h"
#include "VLMHelpers/Defaults.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

#include <cmath>

namespace vlm {

namespace exampleImages {

namespace {

// The pictures are part of the application: one that cannot be read is a broken installation.
QImage load(const char* resource) {
    // The resources are SVG files, so QImageReader needs Qt's SVG image plugin to be present at
    // run time.
    QImageReader reader(QString::fromLatin1(resource));
    QImage image = reader.read();
    if (image.isNull())
        qFatal("The example picture %s cannot be read: %s", resource, qPrintable(reader.errorString()));
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

QImage brightDay() { return load(brightResource); }
QImage dullDay() { return load(dullResource); }

} // namespace exampleImages

namespace {

// Carries the picture inside the URL itself, so a view needs neither a file nor an image provider.
// Base64 makes 4 characters of every 3 bytes: a PNG of 300 bytes becomes 400 characters after the
// prefix.
QString dataUrl(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(buffer.data().toBase64());
}

} // namespace

// Keys holds references, so the Defaults entries named here must outlive the model.
VideoProcessVM::VideoProcessVM(std::optional<QImage> brightImage, std::optional<QImage> dullImage, QObject* parent)
    : VideoProcessVM(Keys{Defaults::vidPreprocessVibrance, Defaults::vidPreprocessBrightness,
                          Defaults::vidPreprocessContrast, Defaults::vidPreprocessSaturation,
                          Defaults::showLogoWatermarkOnEdit},
                     QStringLiteral("Adjust how videos are processed for the web.\nBy default, I use the Vibrance "
                                    "filter which is designed to keep skin tones natural"),
                     std::move(brightImage), std::move(dullImage), parent) {}

VideoProcessVM::VideoProcessVM(std::optional<Keys> keys, QString explanation, std::optional<QImage> brightImage,
                               std::optional<QImage> dullImage, QObject* parent)
    : QObject(parent), m_keys(keys), m_explanation(std::move(explanation)),
      m_bright(brightImage ? *brightImage : exampleImages::brightDay()),
      m_dull(dullImage ? *dullImage : exampleImages::dullDay()),
      m_customImagesProvided(brightImage.has_value() || dullImage.has_value()),
      m_clock(Dependencies::get<ClockKey>()) {
    // Only schedules the first preview. Calling processImages here would reach the base versions
    // of the virtual functions, since the derived part does not exist yet, and for a model without
    // keys those would read an empty m_keys.
    tick();
}

VideoProcessVM::~VideoProcessVM() {
    if (m_pending)
        m_pending->cancel();
}

// Requires m_keys. OverrideImageProcessVM passes none and therefore has to override all five
// storage functions; a new one that uses the keys must be overridden there too.
const DefaultsKey<double>& VideoProcessVM::key(Value which) const {
    switch (which) {
    case Value::vibrance: return m_keys->vibrance;
    case Value::brightness: return m_keys->brightness;
    case Value::contrast: return m_keys->contrast;
    case Value::saturation: break;
    }
    return m_keys->saturation;
}

double VideoProcessVM::value(Value which) const { return key(which).read(); }
void VideoProcessVM::store(Value which, double v) { key(which).write(v); }
bool VideoProcessVM::logoShown() const { return m_keys->showLogo.read(); }
void VideoProcessVM::storeLogoShown(bool shown) { m_keys->showLogo.write(shown); }

// Leaves the logo switch alone and emits nothing; resetToDefaults signals for it.
void VideoProcessVM::resetValues() {
    for (auto which : {Value::vibrance, Value::brightness, Value::contrast, Value::saturation})
        key(which).reset();
}

void VideoProcessVM::set(Value which, double v) {
    const double before = value(which);
    store(which, v);
    // Compares with the value read back, not with v, so the signal tells of a change in what is
    // stored. Setting 0.3 over 0.3 emits nothing but still asks for a run.
    if (before != value(which))
        emit valuesChanged();
    tick();
}

void VideoProcessVM::setShowLogo(bool shown) {
    const bool before = logoShown();
    storeLogoShown(shown);
    if (before != shown)
        emit valuesChanged();
    tick();
}

// Going through the setters may emit valuesChanged up to four times, but tick folds the four
// changes into one run.
void VideoProcessVM::neutral() {
    setVibrance(0);
    setBrightness(0);
    setContrast(1);
    setSaturation(1);
}

void VideoProcessVM::resetToDefaults() {
    resetValues();
    emit valuesChanged();
    tick();
}

ImageProcessor VideoProcessVM::imageProcessor() const {
    return ImageProcessor(vibrance(), brightness(), contrast(), saturation());
}

// The first tick after a quiet spell schedules a run 0.2 s later; ticks meanwhile ride on it, so a slider
// drag processes at most five times a second and the last run sees the last values.
void VideoProcessVM::tick() {
    // With changes at 0, 50 and 150 ms, the first schedules a run for 200 ms and the others return
    // here; that run uses the values set at 150. A change at 210 schedules the next for 410.
    if (m_pending)
        return;
    QPointer<VideoProcessVM> self(this);
    m_pending = m_clock->schedule(throttleInterval, [self] {
        if (!self)
            return;
        // Cleared before processing, so a change made by a slot of processedChanged can schedule a
        // new run. Were it left set, tick would return early from then on and the preview would
        // stop following the values.
        self->m_pending.reset();
        self->processImages();
    });
}

void VideoProcessVM::processImages() {
    // A logo is kept once found; until then each run asks the provider again, so one that arrives
    // late still appears at the next run.
    if (!m_logo) {
        if (auto logo = Dependencies::get<DZInfoProviderKey>()->info().logoImage(LogoSize::preferSmall);
            logo && !logo->isNull())
            m_logo = logo->convertToFormat(QImage::Format_RGBA8888);
    }
    const auto processor = imageProcessor();
    // With the switch on but no logo available, the examples are rendered without it.
    const bool withLogo = showLogo() && m_logo;
    // Starts from the original picture each time, so adjustments never pile up. The logo goes on
    // after the colour step and keeps its own colours.
    const auto run = [&](const QImage& source) -> std::optional<QImage> {
        auto image = processor.process(Image::fromQImage(source));
        if (withLogo)
            image = PhotoOverlay::overlay(image, Image::fromQImage(*m_logo), false).image;
        auto out = image.toQImage();
        if (out.isNull())
            return std::nullopt;
        return out;
    };
    // An example that fails to convert ends with an empty URL and does not hold back the other.
    m_brightProcessed = run(m_bright);
    m_dullProcessed = run(m_dull);
    m_brightUrl = m_brightProcessed ? dataUrl(*m_brightProcessed) : QString();
    m_dullUrl = m_dullProcessed ? dataUrl(*m_dullProcessed) : QString();
    ++m_runs;
    emit processedChanged();
}

int VideoProcessVM::percentage(double value, double lower, double upper) {
    const double half = (upper - lower) / 2;
    // Catches an empty or reversed range, and also NaN limits, which a plain half <= 0 would let
    // through.
    if (!(half > 0))
        return 0;
    // For a range of 0 to 2 the middle is 1 and half is 1, so 1.5 reads 50 and 0 reads -100.
    // Nothing is clamped: 3 would read 200.
    return int(std::lround((value - (lower + upper) / 2) / half * 100));
}

ImageProcessVM::ImageProcessVM(std::optional<QImage> brightImage, std::optional<QImage> dullImage, QObject* parent)
    : VideoProcessVM(Keys{Defaults::picPreprocessVibrance, Defaults::picPreprocessBrightness,
                          Defaults::picPreprocessContrast, Defaults::picPreprocessSaturation,
                          Defaults::showLogoWatermarkOnPhotos},
                     QStringLiteral("Adjust how pictures are processed for the web.\nNB: SLR Photos are not processed "
                                    "by default."),
                     std::move(brightImage), std::move(dullImage), parent) {}

OverrideImageProcessVM::OverrideImageProcessVM(ImageRenderConfig config, std::optional<QImage> brightImage,
                                               std::optional<QImage> dullImage, QObject* parent)
    : VideoProcessVM(std::nullopt,
                     QStringLiteral("Adjust processing for this video.\n(You can select photos to pick the examples "
                                    "used here)"),
                     std::move(brightImage), std::move(dullImage), parent),
      m_config(config) {}

// Returns a reference so that value and store share one mapping from Value to the photo fields.
double& OverrideImageProcessVM::field(Value which) {
    switch (which) {
    case Value::vibrance: return m_config.picVibrance;
    case Value::brightness: return m_config.picBrightness;
    case Value::contrast: return m_config.picContrast;
    case Value::saturation: break;
    }
    return m_config.picSaturation;
}

// The cast only lets this const getter use field(); the reference is read and not written.
double OverrideImageProcessVM::value(Value which) const { return const_cast<OverrideImageProcessVM*>(this)->field(which); }
void OverrideImageProcessVM::store(Value which, double v) { field(which) = v; }

void OverrideImageProcessVM::resetValues() {
    // Copied field by field, because assigning the whole structure would also replace the
    // watermark switch and the other settings in m_config.
    const auto current = Defaults::currentImageRenderConfig<ImageRenderConfig>();
    m_config.picVibrance = current.picVibrance;
    m_config.picBrightness = current.picBrightness;
    m_config.picContrast = current.picContrast;
    m_config.picSaturation = current.picSaturation;
}

} // namespace vlm
