# The files of the kit's base that make the demand library, `QuorvaleKitDemand`, named from the
# checkout: the data services' machinery, in system/ beside what it uses but linked only by the data
# services. Read by QuorvaleKit/CMakeLists.txt and by the layer check, which keeps the rest of the base
# and the engine from including them.
set(QUORVALE_KIT_DEMAND_FILES
  QuorvaleKit/system/DemandService.cpp QuorvaleKit/system/DemandService.h
  QuorvaleKit/system/DemandStream.cpp QuorvaleKit/system/DemandStream.h
  QuorvaleKit/system/PublishedState.h)
