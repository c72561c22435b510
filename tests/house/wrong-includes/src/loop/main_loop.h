// The top floor of the fixture.
#pragma once
