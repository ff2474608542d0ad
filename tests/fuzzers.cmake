# The fuzz targets, one line each: name, source, seeds and dictionary, relative to tests/. The
# fuzz build (preset fuzz, clang 19) makes NAME_fuzzer of each, linked with the core it fuzzes;
# the other builds run each for a bounded time through CTest (the fuzz tests, label fuzz), on a
# fuzz build of their own in BUILD/fuzz that the test fuzz_build makes first.
#   zendrel_add_fuzzer(NAME TEST SOURCE SEED_DIR [DICTIONARY])
set(zendrel_fuzz_build ${CMAKE_BINARY_DIR}/fuzz)
function(zendrel_add_fuzzer name test source seeds)
  set(tests ${PROJECT_SOURCE_DIR}/tests)
  if(ZENDREL_FUZZ)
    add_executable(${name}_fuzzer ${tests}/${source})
    target_link_libraries(${name}_fuzzer PRIVATE zendrel_core)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    set(dictionary)
    if(ARGN)
      set(dictionary ${tests}/${ARGN})
    endif()
    add_test(NAME ${test}
             COMMAND bash ${tests}/run-fuzz.sh run ${zendrel_fuzz_build}/${name}_fuzzer 30
                     ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name} ${tests}/${seeds} ${dictionary})
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "fuzz;unsanitized"
                                            FIXTURES_REQUIRED zendrel_fuzzers)
  endif()
endfunction()

if(NOT ZENDREL_FUZZ)
  # Niced, as the fuzzers are: the tests beside it that must answer within a second come first.
  add_test(NAME fuzz_build COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run-fuzz.sh build ${PROJECT_SOURCE_DIR}
                                   ${zendrel_fuzz_build})
  set_tests_properties(fuzz_build PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS "fuzz;unsanitized"
                                             FIXTURES_SETUP zendrel_fuzzers)
endif()

# What an ICMP socket hands over, on both socket kinds and the datagram socket's error queue.
zendrel_add_fuzzer(reply echo_reply_fuzz echo/ReplyFuzzer.cpp echo/fuzz-seeds)
# The echo process's reading of orders and its rate limit.
zendrel_add_fuzzer(order echo_order_fuzz echo/OrderFuzzer.cpp echo/order-fuzz-seeds)
# The key list reader.
zendrel_add_fuzzer(keylist settings_fuzz settings/KeyListFuzzer.cpp settings/fuzz-seeds settings/keylist.dict)
