// The one list of models: adding a model is its file pair and one line here.

#include "engine/src/engine/copy.h"
#include "engine/src/engine/generic.h"
#include "engine/src/engine/kit_models.h"
#include "engine/src/engine/modular.h"
#include "engine/src/engine/model.h"
#include "engine/src/engine/norb44.h"
#include "engine/src/engine/octet.h"
#include "engine/src/engine/operator.h"
#include "engine/src/engine/stack.h"
#include "engine/src/engine/station.h"
#include "engine/src/engine/strain.h"
#include "engine/src/engine/strap.h"
#include "engine/src/engine/table.h"
#include "engine/src/engine/twin.h"
#include "engine/src/engine/vector.h"

namespace engine {

std::unique_ptr<Model> make_model(EngineModel kind, const EngineDesign& design,
                                  const TrimmedSlots& values) {
  switch (kind) {
    case EngineModel::Click:
    case EngineModel::Steps:
    case EngineModel::Grid:
    case EngineModel::Console:
    case EngineModel::Pads:
    case EngineModel::Dust:
    case EngineModel::Spark:
    case EngineModel::Touch: return std::make_unique<KitModel>(kit_rules(kind));
    case EngineModel::Song: return std::make_unique<SongKitModel>();
    case EngineModel::Operator: return std::make_unique<OperatorModel>();
    case EngineModel::Vector: return std::make_unique<VectorModel>(values);
    case EngineModel::Copy: return std::make_unique<CopyModel>();
    case EngineModel::Stack: return std::make_unique<StackModel>(values);
    case EngineModel::Station: return std::make_unique<StationModel>(values);
    case EngineModel::Twin: return std::make_unique<TwinModel>(values);
    case EngineModel::Table: return std::make_unique<TableModel>();
    case EngineModel::Strap: return std::make_unique<StrapModel>(values);
    case EngineModel::Strain: return std::make_unique<StrainModel>();
    case EngineModel::Norb44: return std::make_unique<Norb44Model>(design, values);
    case EngineModel::Octet: return std::make_unique<OctetModel>();
    case EngineModel::Modular: return std::make_unique<ModularModel>();
    case EngineModel::Generic: return std::make_unique<GenericModel>();
  }
  return std::make_unique<GenericModel>();
}

}  // namespace engine
