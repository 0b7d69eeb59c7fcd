local function outer(a)
  local function inner(b)
    return function(c) a = a + b + c return a end
  end
  return inner
end
function g.h.i(x) end
function long_name_of_more_than_forty_bytes_aaaaaaaaaaaa() end long_name_of_more_than_forty_bytes_aaaaaaaaaaaa = 1
do local x <const> = 1 end
