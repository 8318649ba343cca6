/*
 * Hands a control's value to the key's typed writer and logs the key if refused.
 */
#include "VLMHelpers/DefaultsBinding.h"

#include "Platform/Log/Log.h"

namespace vlm {

void DefaultsBinding::setValue(const QVariant& value) {
    if (!m_access.write(value))
        VLM_LOGW("DefaultsBinding: ignored a value of the wrong kind for " + m_access.name.toStdString());
}

} // namespace vlm
