// The one list of models and of the layers model families put over them:
// adding a model is its folder and one line here.

#include "engine/src/design/model_facts.h"
#include "engine/src/models/a440/a440.h"
#include "engine/src/models/clav/clav.h"
#include "engine/src/models/copy/copy.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/generic/generic.h"
#include "engine/src/models/kits/click/click.h"
#include "engine/src/models/kits/console/console.h"
#include "engine/src/models/kits/dust/dust.h"
#include "engine/src/models/kits/grid/grid.h"
#include "engine/src/models/kits/pads/pads.h"
#include "engine/src/models/kits/song/song.h"
#include "engine/src/models/kits/spark/spark.h"
#include "engine/src/models/kits/steps/steps.h"
#include "engine/src/models/kits/touch/touch.h"
#include "engine/src/models/modular/modular.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/models/octet/octet.h"
#include "engine/src/models/operator/operator.h"
#include "engine/src/models/pocket/pocket.h"
#include "engine/src/models/stack/stack.h"
#include "engine/src/models/station/station.h"
#include "engine/src/models/strain/strain.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/models/table/table.h"
#include "engine/src/models/twin/twin.h"
#include "engine/src/models/vector/vector.h"

namespace engine {

namespace {

// Builds the bare model, before any layer. Each call makes a new object owned by the caller, and
// the values are passed by reference from the engine's core, not copied on the way in.
std::unique_ptr<Model> model_of_kind(EngineModel kind, const EngineDesign& design,
                                     const TrimmedSlots& values, std::optional<double> host_rate) {
  switch (kind) {
    case EngineModel::Click: return std::make_unique<ClickModel>(design, values);
    case EngineModel::Console: return std::make_unique<ConsoleModel>(design, values);
    case EngineModel::Spark: return std::make_unique<SparkModel>(design, values);
    case EngineModel::Grid: return std::make_unique<GridModel>(design, values);
    case EngineModel::Steps: return std::make_unique<StepsModel>(design, values);
    case EngineModel::Dust: return std::make_unique<DustModel>(design, values);
    case EngineModel::Pads: return std::make_unique<PadsModel>(design, values);
    case EngineModel::Touch: return std::make_unique<TouchModel>(design, values);
    case EngineModel::Song: return std::make_unique<SongModel>(design, values);
    case EngineModel::Operator: return std::make_unique<OperatorModel>(design, values);
    case EngineModel::Vector: return std::make_unique<VectorModel>(design, values);
    case EngineModel::Copy: return std::make_unique<CopyModel>(design, values);
    // The Stack, the Twin and the Strain are built from the bound values alone, without the
    // design.
    case EngineModel::Stack: return std::make_unique<StackModel>(values);
    case EngineModel::Station: return std::make_unique<StationModel>(design, values);
    case EngineModel::Twin: return std::make_unique<TwinModel>(values);
    case EngineModel::Table: return std::make_unique<TableModel>(design, values);
    case EngineModel::Strap: return std::make_unique<StrapModel>(design, values);
    case EngineModel::Strain: return std::make_unique<StrainModel>(values);
    // The one model here that is told the host's rate; for the others a known rate has no effect
    // at this point.
    case EngineModel::Norb44: return std::make_unique<Norb44Model>(design, values, host_rate);
    case EngineModel::Octet: return std::make_unique<OctetModel>(design, values);
    case EngineModel::Modular: return std::make_unique<ModularModel>(design, values);
    case EngineModel::Generic: return std::make_unique<GenericModel>();
  }
  // Reached only by a kind outside the listed ones, which then plays as the generic model instead
  // of giving the caller a null pointer.
  return std::make_unique<GenericModel>();
}

}  // namespace

// The Clav's layer goes on top: it renders the voices itself, so the tape
// and the tone below it are not heard in a design that has them too.
std::unique_ptr<Model> make_model(EngineModel kind, const EngineDesign& design,
                                  const EngineCore& core, std::optional<double> host_rate) {
  // The model comes first because each layer takes ownership of what it is put over and forwards
  // to it.
  std::unique_ptr<Model> model = model_of_kind(kind, design, core.values, host_rate);
  // The layers follow from the design's facts, not from `kind`, so any model can get none, one or
  // several of them.
  const ModelFacts facts = design_facts(design);
  // Each of these steps moves the current model into the new layer, then stores the layer in the
  // emptied pointer. The order of the three lines is therefore the order of the calls, last one
  // outermost. With the tape and the Clav but no tone, a note reaches the Clav's layer first, then
  // the tape's if it is passed on, then the model.
  if (facts.pocket_tape) model = std::make_unique<PocketLayer>(std::move(model), core);
  // This layer and the Clav's are given only the bound values, where the tape's layer gets the
  // whole core.
  if (facts.a440_tone) model = std::make_unique<A440Layer>(std::move(model), core.values);
  if (facts.clav_sequencer) model = std::make_unique<ClavLayer>(std::move(model), core.values);
  // The outermost object owns the whole chain, so destroying it frees every layer and the model.
  // `base_model` still finds the innermost model through layers that keep the forwarding default.
  return model;
}

}  // namespace engine
