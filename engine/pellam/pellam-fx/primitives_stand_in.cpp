// Stand-ins until the primitives land; the file goes when they do.
#include "engine/pellam/pellam-fx/dc_blocker.h"
#include "engine/pellam/pellam-fx/delay_line.h"
#include "engine/pellam/pellam-fx/smoother.h"
#include "engine/pellam/pellam-fx/svf.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

// Both arguments are ignored, and step() lands on the target in one call.
void Smoother::set_time(float, float) { coefficient = 1.0; }
double Smoother::step() { return current = target; }
LogSmoother::LogSmoother(double) {}
void LogSmoother::set_time(float, float) {}
void LogSmoother::set_target(double) {}
void LogSmoother::snap(double) {}
void LogSmoother::step() {}
// MultibandUnit passes three of these zeros to multiband_splits(), which turns them into 20, 40
// and 80 Hz, and its floor on the ratio makes the zero a 1.
float LogSmoother::value() const { return 0.0f; }
SvfCoeffs SvfCoeffs::design(float, float, float) { return {}; }
Svf::Svf() = default;
DcBlocker::DcBlocker(double, double) {}
// Lengths 0 and 1 still give two cells.
DelayLine::DelayLine(std::size_t length) : buffer_(length < 2 ? 2 : length, 0.0f) {}
void DelayLine::write(float) {}
void DelayLine::clear() {}
float DelayLine::read_cubic(double, double) const { return 0.0f; }
std::uint32_t feedback_passes(double) { return 0; }
// The result is a null JSON value; the assignment of "name" in MultibandUnit::settings_document()
// turns it into an object.
nlohmann::json write_unit_document(std::string_view, std::string_view, std::span<const UnitRowEntry>, const BankView&) {
  return {};
}
std::string unit_display_name(std::string_view) { return {}; }

}  // namespace pellam
