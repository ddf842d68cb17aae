/*
 * Gives the abstract binding its virtual destructor out of line, with an empty body.
 */
#include "Directory/DatabaseBinding.h"

namespace VoObjects::Hopline {

DatabaseBinding::~DatabaseBinding() = default;

} // namespace VoObjects::Hopline
