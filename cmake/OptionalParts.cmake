# Parts of the build that need a library or package which a build may lack:
# where it is missing, the part is left out with a status line, unless the
# part is required, in which case configuration fails and names what is
# missing. The presets require every part their platform has, so that a
# missing package cannot pass as a green run; a build without a preset
# requires nothing.
option(QUIVLET_REQUIRE_RENDER
       "Fail unless quivlet-host can render (nlohmann_json, sndfile, fftw3, cairo, portSMF)" OFF)
option(QUIVLET_REQUIRE_TOOL "Fail unless the quivlet-host tool is built (CLI11)" OFF)
option(QUIVLET_REQUIRE_MPFR "Fail unless the sines are tested against MPFR (64-bit Linux)" OFF)
option(QUIVLET_REQUIRE_BENCH "Fail unless render_bench is built (Google Benchmark)" OFF)
option(QUIVLET_REQUIRE_SLEEF "Fail unless render_bench compares with SLEEF (64-bit Linux)" OFF)

# quivlet_optional_part(PART FOUND WHAT MISSING): reports whether part PART
# (RENDER, TOOL, ...), described as WHAT, is built; FOUND is true when it is.
# When it is not and QUIVLET_REQUIRE_<PART> is on, configuration fails with
# MISSING, which says what to install.
function(quivlet_optional_part part found what missing)
  if(found)
    message(STATUS "${what}: built")
  elseif(QUIVLET_REQUIRE_${part})
    message(FATAL_ERROR "${what}: required (QUIVLET_REQUIRE_${part}), but ${missing}")
  else()
    message(STATUS "${what}: left out, ${missing}")
  endif()
endfunction()
