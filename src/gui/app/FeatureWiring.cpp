#include "gui/app/FeatureWiring.h"

#include "gui/app/KeyfortForm.h"

namespace keyfort {

void WireFeatures(TKeyfortForm& form)
{
    (void)form;
}

} // namespace keyfort
