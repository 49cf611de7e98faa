# The demo database, made with kdf from the schema and CSV files beside this
# file: DEMO1.kdf, DEMO2.kdf and DEMO3.kdf in the demo's build directory.
set(DEMO_DB ${CMAKE_CURRENT_BINARY_DIR}/DEMO)
set(DEMO_DB_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/demo.schema
  ${CMAKE_CURRENT_SOURCE_DIR}/customer.csv
  ${CMAKE_CURRENT_SOURCE_DIR}/product.csv
  ${CMAKE_CURRENT_SOURCE_DIR}/orders.csv)
add_custom_command(
  OUTPUT ${DEMO_DB}1.kdf ${DEMO_DB}2.kdf ${DEMO_DB}3.kdf
  COMMAND kdf create ${DEMO_DB} ${CMAKE_CURRENT_SOURCE_DIR}/demo.schema --force
  COMMAND kdf load ${DEMO_DB} CUSTOMER ${CMAKE_CURRENT_SOURCE_DIR}/customer.csv
  COMMAND kdf load ${DEMO_DB} PRODUCT ${CMAKE_CURRENT_SOURCE_DIR}/product.csv
  COMMAND kdf load ${DEMO_DB} ORDERS ${CMAKE_CURRENT_SOURCE_DIR}/orders.csv
  COMMAND kdf check ${DEMO_DB}
  DEPENDS kdf ${DEMO_DB_SOURCES}
  COMMENT "Making the demo database with kdf"
  VERBATIM)
add_custom_target(demo_database ALL DEPENDS ${DEMO_DB}1.kdf ${DEMO_DB}2.kdf ${DEMO_DB}3.kdf)
