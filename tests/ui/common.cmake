# Qt Test programs of the desktop's adapters of the application layer.
if(NOT TARGET Qt6::Test)
  return()
endif()

foreach(name common_qt_executor)
  add_executable(test_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test.cpp)
  target_link_libraries(test_${name} PRIVATE talvesso_ui Qt6::Test)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endforeach()
